// Every call of the page to a shell service goes through here, so service
// and operation names and argument shapes are fixed in one place.
import { invoke } from './bridge';

const call = <T>(service: string, operation: string, args: Record<string, unknown>) =>
  invoke<T>(`plugin:${service}|${operation}`, args);

// ---- key-value store ------------------------------------------------------
/** Resource id of an open key-value file. */
export type StoreRid = number;

export const storeService = {
  /** Opens (or returns the already open) file below the data directory; never saves by itself. */
  load: (path: string) => call<StoreRid>('store', 'load', { path, options: { autoSave: false } }),
  /** Answers [value, exists]. */
  get: (rid: StoreRid, key: string) => call<[unknown, boolean]>('store', 'get', { rid, key }),
  set: (rid: StoreRid, key: string, value: unknown) => call<null>('store', 'set', { rid, key, value }),
  delete: (rid: StoreRid, key: string) => call<boolean>('store', 'delete', { rid, key }),
  entries: (rid: StoreRid) => call<[string, unknown][]>('store', 'entries', { rid }),
  save: (rid: StoreRid) => call<null>('store', 'save', { rid }),
};

// ---- SQL database ---------------------------------------------------------
export const sqlService = {
  /** Answers the connection text, which then names the database. */
  load: (db: string) => call<string>('sql', 'load', { db }),
  /** Answers [rowsAffected, lastInsertId]. */
  execute: (db: string, query: string, values: unknown[]) =>
    call<[number, number]>('sql', 'execute', { db, query, values }),
  select: <Row = Record<string, unknown>>(db: string, query: string, values: unknown[]) =>
    call<Row[]>('sql', 'select', { db, query, values }),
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
  stat: (path: string) => call<RawFileInfo>('fs', 'stat', { path, options: {} }),
  exists: (path: string) => call<boolean>('fs', 'exists', { path, options: {} }),
  mkdir: (path: string, recursive: boolean) => call<null>('fs', 'mkdir', { path, options: { recursive } }),
  remove: (path: string) => call<null>('fs', 'remove', { path, options: {} }),
};

// ---- paths ----------------------------------------------------------------
/** Directory kinds the path service resolves (numbering of the shell's path service). */
export const BaseDirectory = {
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Resource: 11,
} as const;

export const pathService = {
  resolveDirectory: (directory: number) => call<string>('path', 'resolve_directory', { directory }),
};

// ---- credential store -----------------------------------------------------
// A missing entry answers null; a locked or unreachable keyring rejects with
// a text starting "credential store unavailable".
export const secretsService = {
  get: (name: string) => call<string | null>('secrets', 'get', { name }),
  set: (name: string, value: string) => call<null>('secrets', 'set', { name, value }),
  delete: (name: string) => call<null>('secrets', 'delete', { name }),
};

// ---- events ---------------------------------------------------------------
export const DEEP_LINK_EVENT = 'deep-link://new-url';
