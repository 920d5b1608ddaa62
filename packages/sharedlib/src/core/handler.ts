// The one process-wide slot for the platform handler, written once by the
// layout load.
import type { SharedLibHandler } from './handler-types';

let installed: SharedLibHandler | undefined;
const waiting: ((handler: SharedLibHandler) => void)[] = [];

export function setHandler(handler: SharedLibHandler): void {
  installed = handler;
  for (const resolve of waiting.splice(0)) resolve(handler);
}

/** The handler once one is installed; for work a module starts when it loads. */
export function whenHandlerSet(): Promise<SharedLibHandler> {
  if (installed) return Promise.resolve(installed);
  return new Promise((resolve) => waiting.push(resolve));
}

export function getHandler(): SharedLibHandler {
  if (!installed) throw new Error('Handler not set for sharedlib');
  return installed;
}
