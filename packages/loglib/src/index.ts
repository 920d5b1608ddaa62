export { forwardLogs } from './forward';
export type { MetadataSource, ErrorCallback, SecretSource } from './forward';
export { trace, debug, info, warn, error, setLogSend } from './send';
export type { LogOptions, LogSend } from './send';
export { locationFromStack } from './location';
export { renderConsoleArguments } from './render';
