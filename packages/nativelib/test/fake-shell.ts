// An in-memory stand-in for the shell's message handler: store, secrets,
// file-system, path, dialog and shell services, the SQL service on a real
// SQLite in memory, and the `log` and `add_transcripts` commands.
import { SqliteDriver } from '@ostrel/sql-orm/testing';
import { packRows } from '../src/packed-rows';

// An answer given as the text itself, not as JSON.
class RawText {
  constructor(readonly text: string) {}
}

export interface FakeShell {
  calls: { cmd: string; args: Record<string, unknown> }[];
  files: Map<string, Record<string, unknown>>; // saved key-value files by name
  secrets: Map<string, string>;
  keyringLocked: boolean;
  disk: Set<string>; // existing paths
  failRemove: Set<string>;
  statFailure: string | undefined;
  cacheDir: string;
  /** Text files by path (read_text_file, write_text_file). */
  textFiles: Map<string, string>;
  /** Answers of the next dialogs, in order; a missing one is a cancel (null, or false). */
  dialogAnswers: unknown[];
  /** Documents of every `add_transcripts` call. */
  indexed: unknown[][];
  indexFailure: string | undefined;
  sql: SqliteDriver;
  /** Statements matching this fail with the engine's text for a damaged file. */
  sqlFailure: RegExp | undefined;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const open = new Map<string, Record<string, unknown>>();
  const shell: FakeShell = {
    calls: [],
    files: new Map(),
    secrets: new Map(),
    keyringLocked: false,
    disk: new Set(),
    failRemove: new Set(),
    statFailure: undefined,
    cacheDir: '/home/me/.cache/com.palewick.ostrel',
    textFiles: new Map(),
    dialogAnswers: [],
    indexed: [],
    indexFailure: undefined,
    sql: new SqliteDriver(),
    sqlFailure: undefined,
    uninstall: () => {
      delete (globalThis as { window?: unknown }).window;
    },
  };

  const secretsGuard = () => {
    if (shell.keyringLocked) throw 'credential store unavailable: the keyring is locked';
  };

  const handlers: Record<string, (a: any) => unknown> = {
    'plugin:store|load': ({ path }) => {
      if (!open.has(path)) open.set(path, structuredClone(shell.files.get(path) ?? {}));
      return null;
    },
    'plugin:store|get': ({ path, key }) => open.get(path)![key] ?? null,
    'plugin:store|set': ({ path, key, value }) => {
      open.get(path)![key] = structuredClone(value ?? null);
      return null;
    },
    'plugin:store|delete': ({ path, key }) => {
      const data = open.get(path)!;
      const had = key in data;
      delete data[key];
      return had;
    },
    'plugin:store|entries': ({ path }) => Object.entries(open.get(path)!),
    'plugin:store|save': ({ path }) => {
      shell.files.set(path, structuredClone(open.get(path)!));
      return null;
    },
    'plugin:secrets|get': ({ name }) => {
      secretsGuard();
      return shell.secrets.get(name) ?? null;
    },
    'plugin:secrets|set': ({ name, value }) => {
      secretsGuard();
      shell.secrets.set(name, value);
      return null;
    },
    'plugin:secrets|delete': ({ name }) => {
      secretsGuard();
      shell.secrets.delete(name);
      return null;
    },
    'plugin:path|resolve_directory': ({ directory }) => {
      if (directory !== 'AppCache') throw `unexpected directory ${directory}`;
      return shell.cacheDir;
    },
    'plugin:fs|mkdir': ({ path }) => {
      shell.disk.add(path);
      return null;
    },
    'plugin:fs|exists': ({ path }) => shell.disk.has(path),
    'plugin:fs|remove': ({ path }) => {
      if (shell.failRemove.has(path)) throw 'Permission denied (os error 13)';
      if (!shell.disk.delete(path)) throw 'No such file or directory (os error 2)';
      return null;
    },
    'plugin:fs|stat': ({ path }) => {
      if (shell.statFailure) throw shell.statFailure;
      if (!shell.disk.has(path)) throw `failed to get metadata of ${path}: No such file or directory (os error 2)`;
      return { isFile: true, isDirectory: false, isSymlink: false, size: 42, mtime: 1_700_000_000_000, atime: 1_700_000_500_000, birthtime: null };
    },
    'plugin:fs|read_text_file': ({ path }) => {
      const text = shell.textFiles.get(path);
      if (text === undefined) throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
      return text;
    },
    'plugin:fs|write_text_file': ({ path, data }) => {
      shell.textFiles.set(path, data);
      return null;
    },
    'plugin:dialog|open': () => shell.dialogAnswers.shift() ?? null,
    'plugin:dialog|save': () => shell.dialogAnswers.shift() ?? null,
    'plugin:dialog|confirm': () => shell.dialogAnswers.shift() ?? false,
    'plugin:dialog|message': () => true,
    'plugin:shell|open': () => null,
    'plugin:sql|load': ({ db }) => shell.sql.load(db),
    'plugin:sql|execute': async ({ db, query, values }) => {
      const r = await shell.sql.execute(db, query, values);
      return [r.rowsAffected, r.lastInsertId];
    },
    'plugin:sql|select': async ({ db, query, values, packed }) => {
      if (shell.sqlFailure?.test(query)) throw 'error returned from database: (code: 11) database disk image is malformed';
      const rows = await shell.sql.select<Record<string, unknown>>(db, query, values);
      return packed ? new RawText(packRows(rows)) : rows;
    },
    'plugin:sql|batch': async ({ db, statements }) =>
      (await shell.sql.batch(db, statements)).map((r) => [r.rowsAffected, r.lastInsertId]),
    'plugin:sql|close': async ({ db }) => {
      await shell.sql.close(db);
      return true;
    },
    add_transcripts: ({ documents }) => {
      if (shell.indexFailure) throw shell.indexFailure;
      shell.indexed.push(documents);
      return `Added ${documents.length} documents`;
    },
    log: () => null,
  };

  // Like the shell: the message and the answer cross as JSON text.
  const postMessage = async (message: string) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    shell.calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) throw `unknown command ${cmd}`;
    try {
      const answer = await handler(args);
      return answer instanceof RawText ? answer.text : JSON.stringify(answer ?? null);
    } catch (e) {
      // The shell rejects with the error text.
      throw e instanceof Error ? e.message : e;
    }
  };

  (globalThis as { window?: unknown }).window = {
    localStorage: {},
    webkit: { messageHandlers: { ostrel: { postMessage } } },
  };
  return shell;
}
