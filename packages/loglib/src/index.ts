export { forwardLogs } from './forward';
export type { MetadataSource, ErrorCallback, SecretSource } from './forward';
export { trace, debug, info, warn, error } from './send';
export type { LogOptions } from './send';
export { locationFromStack } from './location';
export { renderConsoleArguments } from './render';
