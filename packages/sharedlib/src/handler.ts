// The one process-wide slot for the platform handler, written once by the
// layout load.
import type { SharedLibHandler } from './handler-types';

let installed: SharedLibHandler | undefined;

export function setHandler(handler: SharedLibHandler): void {
  installed = handler;
}

export function getHandler(): SharedLibHandler {
  if (!installed) throw new Error('Handler not set for sharedlib');
  return installed;
}
