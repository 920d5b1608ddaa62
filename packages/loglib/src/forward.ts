import { maskSecretsIn } from '@ostrel/toolslib';
import { renderConsoleArguments } from './render';
import { debug, error, info, trace, warn, type LogOptions } from './send';

export type MetadataSource = () => Record<string, string> | undefined | null;
export type ErrorCallback = (message: string) => unknown;
/** Current values of the secrets that must never leave the page in clear. */
export type SecretSource = () => readonly (string | null | undefined)[];

const TOAST_LENGTH = 100;

const METHODS = [
  ['log', trace],
  ['debug', debug],
  ['info', info],
  ['warn', warn],
  ['error', error],
] as const;

function optionsFrom(metadata: MetadataSource): LogOptions {
  const base: LogOptions = { line: 0, file: '1' };
  const meta = metadata();
  if (!meta) return base;
  const { userId, ...keyValues } = meta;
  return { ...base, userId, keyValues };
}

/** Sends every console line to the native log as well; error lines also call `onError`. */
export function forwardLogs(metadata: MetadataSource, onError?: ErrorCallback | null, secrets?: SecretSource): void {
  for (const [method, sendAtLevel] of METHODS) {
    const previous = console[method].bind(console);
    console[method] = (...args: unknown[]) => {
      previous(...args);
      let message = renderConsoleArguments(args);
      try {
        message = maskSecretsIn(message, secrets?.() ?? []);
      } catch {
        message = maskSecretsIn(message, []);
      }
      if (method === 'error' && onError) {
        try {
          Promise.resolve(onError(message.slice(0, TOAST_LENGTH))).catch(() => {});
        } catch {
          // A failing toast must not break logging.
        }
      }
      let options: LogOptions;
      try {
        options = optionsFrom(metadata);
      } catch {
        options = { line: 0, file: '1' };
      }
      // Written through the previous method so this line is not forwarded again.
      sendAtLevel(message, options).catch((e) => previous('Failed to forward console message:', e));
    };
  }
}
