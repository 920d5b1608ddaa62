// Every call of the page to a shell service goes through here, so service
// and operation names and argument shapes are fixed in one place.
import type { HttpResponse } from '@ostrel/sharedlib';
import { invoke, invokeText, invokeWithTail } from './bridge';
import { unpackRows } from './packed-rows';

const call = <T>(service: string, operation: string, args: Record<string, unknown>) =>
  invoke<T>(`plugin:${service}|${operation}`, args);

// ---- key-value store ------------------------------------------------------
// Files are named by `path` (a plain file name in the data directory); the
// shell keeps each open file in memory and writes it only on `save`.
export const storeService = {
  load: (path: string) => call<null>('store', 'load', { path }),
  /** Answers the value, or null when the key is absent. */
  get: (path: string, key: string) => call<unknown>('store', 'get', { path, key }),
  set: (path: string, key: string, value: unknown) => call<null>('store', 'set', { path, key, value }),
  delete: (path: string, key: string) => call<boolean>('store', 'delete', { path, key }),
  entries: (path: string) => call<[string, unknown][]>('store', 'entries', { path }),
  save: (path: string) => call<null>('store', 'save', { path }),
  /** Renames a file the store cannot load to "<path>.<UTC time>.aside"; answers that name. */
  setAside: (path: string) => call<string>('store', 'set_aside', { path }),
};

// ---- SQL database ---------------------------------------------------------
export const sqlService = {
  /** Answers the connection text, which then names the database. */
  load: (db: string) => call<string>('sql', 'load', { db }),
  /** Answers [rowsAffected, lastInsertId]. */
  // Rows of whole transcripts: their long texts cross after the message.
  execute: (db: string, query: string, values: unknown[]) =>
    invokeWithTail<[number, number]>('plugin:sql|execute', { db, query, values }),
  /** Rows cross packed: the text of TEXT columns is cut out, not parsed. */
  select: async <Row = Record<string, unknown>>(db: string, query: string, values: unknown[]) =>
    unpackRows<Row>(await invokeText('plugin:sql|select', { db, query, values, packed: true })),
  /** Runs every statement in one transaction; answers [rowsAffected, lastInsertId] per statement. */
  batch: (db: string, statements: { query: string; values: unknown[] }[]) =>
    invokeWithTail<[number, number][]>('plugin:sql|batch', { db, statements }),
  close: (db: string) => call<boolean>('sql', 'close', { db }),
};

// ---- file system ----------------------------------------------------------
/** Times are milliseconds since the epoch, null when the system has none. */
export interface RawFileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
}

export const fsService = {
  stat: (path: string) => call<RawFileInfo>('fs', 'stat', { path }),
  readTextFile: (path: string) => call<string>('fs', 'read_text_file', { path }),
  /**
   * Up to `length` bytes of the file's text from byte `offset`, ending before
   * a character the range would cut; `next` is where the following part
   * starts, null at the end.
   */
  readTextPart: (path: string, offset: number, length: number) =>
    call<{ text: string; next: number | null }>('fs', 'read_text_file', { path, options: { offset, length } }),
  /**
   * Replaces the file as a whole (written aside, then renamed). In parts: the
   * first with `more` answers the write's id; the next ones name it in
   * `write`, with `more` until the last, which alone replaces the file. A
   * later write of the same file drops one under way, whose next part then
   * fails. Long data crosses after the message, unescaped.
   */
  writeTextFile: (path: string, data: string, options?: { write?: number; more?: boolean }) =>
    invokeWithTail<number | null>('plugin:fs|write_text_file', { path, data, ...(options ? { options } : {}) }),
  exists: (path: string) => call<boolean>('fs', 'exists', { path }),
  mkdir: (path: string, recursive: boolean) => call<null>('fs', 'mkdir', { path, options: { recursive } }),
  remove: (path: string, recursive = false) => call<null>('fs', 'remove', { path, options: { recursive } }),
};

// ---- dialogs ---------------------------------------------------------------
export interface DialogFilter {
  name: string;
  extensions: string[];
}
type DialogKind = 'info' | 'warning' | 'error';

export const dialogService = {
  confirm: (message: string, options: { title: string; kind: DialogKind; okLabel: string; cancelLabel: string }) =>
    call<boolean>('dialog', 'confirm', { message, ...options }),
  message: (message: string, options: { title: string; kind: DialogKind; okLabel?: string }) =>
    call<boolean>('dialog', 'message', { message, ...options }),
  /** Answers the chosen path, or null when the user cancels. */
  open: (options: { title?: string; filters?: DialogFilter[] }) =>
    call<string | null>('dialog', 'open', { ...options, multiple: false, directory: false }),
  save: (options: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) =>
    call<string | null>('dialog', 'save', options),
};

// ---- paths ----------------------------------------------------------------
export type BaseDirectory = 'AppCache' | 'AppData' | 'AppConfig' | 'AppLocalData' | 'AppLog' | 'Resource';

export const pathService = {
  resolveDirectory: (directory: BaseDirectory) => call<string>('path', 'resolve_directory', { directory }),
};

// ---- credential store -----------------------------------------------------
// A missing entry answers null; a locked or unreachable keyring rejects with
// a text starting "credential store unavailable".
export const secretsService = {
  get: (name: string) => call<string | null>('secrets', 'get', { name }),
  has: (name: string) => call<boolean>('secrets', 'has', { name }),
  set: (name: string, value: string) => call<null>('secrets', 'set', { name, value }),
  delete: (name: string) => call<null>('secrets', 'delete', { name }),
};

// ---- events ---------------------------------------------------------------
export const DEEP_LINK_EVENT = 'deep-link://new-url';

// ---- companion programs ---------------------------------------------------
// `program` is "binaries/<name>"; the shell accepts only the argument shapes
// the interface uses. A spawned child's output arrives as CHILD_EVENT events.
export interface ChildExit {
  code: number | null;
  signal: number | null;
}

export interface ExecuteOutput extends ChildExit {
  stdout: string;
  stderr: string;
}

export const CHILD_EVENT = 'shell://child';

export const shellService = {
  /** Opens an http, https or mailto link in the default application. */
  open: (url: string) => call<null>('shell', 'open', { path: url }),
  execute: (program: string, args: string[]) => call<ExecuteOutput>('shell', 'execute', { program, args }),
  /** Answers the child's pid. */
  spawn: (program: string, args: string[]) => call<number>('shell', 'spawn', { program, args }),
  stdinWrite: (pid: number, buffer: string | number[]) => call<null>('shell', 'stdin_write', { pid, buffer }),
};

// ---- media -----------------------------------------------------------------
/** The web view's player cannot read asset URLs; the shell streams the same files over loopback. */
export const mediaService = {
  streamUrl: (path: string) => call<string>('media', 'stream_url', { path }),
  /** "readable", "missing", "unreadable", or "not allowed" for a file the page may not read. */
  fileState: (path: string) => call<string>('media', 'file_state', { path }),
  /** Takes back the lasting read access the user gave by dropping (or picking) the file. */
  forget: (path: string) => call<null>('media', 'forget', { path }),
};

// ---- outside services' base addresses -------------------------------------
// Null for the built-in address. The maker's service has another one only
// when the user confirmed it at start; the others only when the app runs
// under an automation session whose environment points them at loopback fakes.
export const endpointsService = {
  baseUrl: (service: 'notion' | 'maker') => call<string | null>('endpoints', 'base_url', { service }),
};

// ---- HTTP on the page's behalf ----------------------------------------------
// Only addresses of the app's scope (the chat and notes services' APIs), over
// HTTPS; redirects are answered, never followed.
export const httpService = {
  fetch: (url: string, method: string, headers: [string, string][], body?: string) =>
    call<HttpResponse>('http', 'fetch', { url, method, headers, ...(body === undefined ? {} : { body }) }),
};
