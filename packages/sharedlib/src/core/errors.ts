/** The message of a failure, or the thrown value as text when it is no Error. */
export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** A failure that names a missing table. */
export class NoSuchTableError extends Error {
  readonly table: string;
  constructor(table: string, message = `No such table: ${table}`) {
    super(message);
    this.name = 'NoSuchTableError';
    this.table = table;
  }
}

export function isNoSuchTableError(e: unknown): e is NoSuchTableError {
  return typeof e === 'object' && e !== null && 'table' in e;
}

export class RecordingError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RecordingError';
  }
}

export class MissingCapturePermission extends RecordingError {
  constructor() {
    super('Needs screen capture permission');
    this.name = 'MissingCapturePermission';
  }
}

/** A failed request to an outside service; carries the address asked and the answer's status, if any. */
export class RequestError extends Error {
  readonly url: string;
  readonly status: number | undefined;
  constructor(url: string, message: string, status?: number) {
    super(message);
    this.name = 'RequestError';
    this.url = url;
    this.status = status;
  }
}

export function isRequestError(e: unknown): e is RequestError {
  return e instanceof Error && typeof (e as Partial<RequestError>).url === 'string';
}

// The shell's secrets service rejects with this prefix when the keyring is
// locked or unreachable; that is not the same as a missing entry.
const CREDENTIAL_STORE_UNAVAILABLE = 'credential store unavailable';

/** Saved secrets could not be read; the message is the keyring's own reason (see `keyringLine` for the user's). */
export class CredentialStoreUnavailableError extends Error {
  constructor(detail: string) {
    super(detail);
    this.name = 'CredentialStoreUnavailableError';
  }
}

export function isCredentialStoreUnavailable(e: unknown): boolean {
  if (e instanceof CredentialStoreUnavailableError) return true;
  return errorText(e).startsWith(CREDENTIAL_STORE_UNAVAILABLE);
}
