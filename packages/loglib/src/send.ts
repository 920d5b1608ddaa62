import { LogLevel, type ClientLogRecord } from '@ostrel/common';
import { locationFromStack } from './location';

export interface LogOptions {
  file?: string;
  line?: number;
  userId?: string;
  keyValues?: Record<string, string>;
}

/** Delivers one record to the native log; the app installs it with `setLogSend`. */
export type LogSend = (record: ClientLogRecord) => Promise<unknown>;

let sendRecord: LogSend | undefined;

/** Installs the function that carries records to the native `log` command. */
export function setLogSend(send: LogSend | undefined): void {
  sendRecord = send;
}

function toText(message: unknown): string {
  return typeof message === 'string' ? message : JSON.stringify(message);
}

async function send(level: LogLevel, message: unknown, options: LogOptions = {}): Promise<void> {
  const record: ClientLogRecord = {
    level,
    message: toText(message),
    location: locationFromStack(new Error().stack),
    ...options,
  };
  if (!sendRecord) throw new Error('No log send function installed');
  await sendRecord(record);
}

export const trace = (message: unknown, options?: LogOptions) => send(LogLevel.Trace, message, options);
export const debug = (message: unknown, options?: LogOptions) => send(LogLevel.Debug, message, options);
export const info = (message: unknown, options?: LogOptions) =>
  send(LogLevel.Info, message, { file: 'test', line: 1, ...options });
export const warn = (message: unknown, options?: LogOptions) => send(LogLevel.Warn, message, options);
export const error = (message: unknown, options?: LogOptions) => send(LogLevel.Error, message, options);
