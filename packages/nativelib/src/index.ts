export { invoke, listen, deliverEvent, isNativeShell } from './bridge';
export type { UnlistenFn } from './bridge';
