// An in-memory stand-in for the shell's message handler: store, secrets,
// file-system, path, dialog, media and shell services, companion programs, the SQL
// service on a real SQLite in memory, and the `log` and `add_transcripts`
// commands.
import { SqliteDriver } from '@ostrel/sql-orm/testing';
import { deliverEvent, TAIL_SEPARATOR } from '../src/bridge';
import { packRows } from '../src/packed-rows';

// An answer given as the text itself, not as JSON.
class RawText {
  constructor(readonly text: string) {}
}

/** A spawned program as the test drives it: output goes out as the shell's events. */
export interface FakeChild {
  pid: number;
  program: string;
  args: string[];
  stdin: (string | number[])[];
  stdout(piece: string): void;
  stderr(piece: string): void;
  error(message: string): void;
  exit(code: number | null, signal?: number | null): void;
  /** Called with each write to standard input; a throw fails the write. */
  onStdin?: (buffer: string | number[]) => void;
}

export interface FakePrograms {
  execute?: (program: string, args: string[]) => { code: number | null; stdout?: string; stderr?: string };
  /** Runs before the pid is answered: events sent here arrive before the answer. */
  spawn?: (child: FakeChild) => void;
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
  /** What the endpoints service answers per service (the maker's: the address the user confirmed); null otherwise. */
  baseUrls: Record<string, string>;
  /** Documents of every `add_transcripts` call. */
  indexed: unknown[][];
  /** What the index holds after the calls, by document id. */
  index: Map<string, unknown>;
  indexFailure: string | undefined;
  sql: SqliteDriver;
  /** Statements matching this fail with the engine's text for a damaged file. */
  sqlFailure: RegExp | undefined;
  /** Characters one select may answer, as the service caps an answer; beyond it the select fails. */
  sqlAnswerLimit: number | undefined;
  programs: FakePrograms;
  children: FakeChild[];
  /** File sizes answered by stat, in order, per path; `null` is a missing file. */
  sizes: Map<string, (number | null)[]>;
  /** What the media service says of a file: "readable" unless set ("missing", "unreadable", "not allowed"). */
  mediaStates: Map<string, string>;
  /** Paths the media service was asked to forget, in order. */
  forgotten: string[];
  uninstall(): void;
}

let nextPid = 4000;

/**
 * A message as the shell reads it: JSON text, then maybe long strings after
 * a record separator, each put at its pointer in args (see `messageWithTail`).
 */
export function readMessage(message: string): { cmd: string; args: Record<string, unknown> } {
  const mark = message.indexOf(TAIL_SEPARATOR);
  const head = JSON.parse(mark < 0 ? message : message.slice(0, mark)) as {
    cmd: string;
    args: Record<string, unknown>;
    tail?: [string, number][];
  };
  let rest = mark < 0 ? '' : message.slice(mark + 1);
  for (const [pointer, length] of head.tail ?? []) {
    const keys = pointer
      .split('/')
      .slice(1)
      .map((k) => k.replaceAll('~1', '/').replaceAll('~0', '~'));
    const last = keys.pop()!;
    const holder = keys.reduce<Record<string, unknown>>((at, k) => at[k] as Record<string, unknown>, head.args);
    if (holder[last] !== null || rest.length < length) throw new Error(`malformed message: ${pointer}`);
    holder[last] = rest.slice(0, length);
    rest = rest.slice(length);
  }
  if (rest !== '') throw new Error('malformed message: texts left over');
  return { cmd: head.cmd, args: head.args };
}

// The bytes of the last text read in parts, so a large file is encoded once.
let encoded: { text: string; bytes: Uint8Array } | undefined;

/** A part of a text as the shell reads it: UTF-8 bytes from `offset`, never ending inside a character. */
function textPart(text: string, offset: number, length: number): { text: string; next: number | null } {
  if (encoded?.text !== text) encoded = { text, bytes: new TextEncoder().encode(text) };
  const { bytes } = encoded;
  let end = Math.min(bytes.length, offset + length);
  if (end < bytes.length) while (end > offset && (bytes[end] & 0xc0) === 0x80) end--;
  return {
    text: new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(offset, end)),
    next: end >= bytes.length ? null : end,
  };
}

export function installFakeShell(): FakeShell {
  const open = new Map<string, Record<string, unknown>>();
  const partsUnderWay = new Map<number, { path: string; text: string }>();
  const droppedWrites = new Set<number>();
  let nextWrite = 1;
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
    baseUrls: {},
    indexed: [],
    index: new Map(),
    indexFailure: undefined,
    sql: new SqliteDriver(),
    sqlFailure: undefined,
    sqlAnswerLimit: undefined,
    programs: {},
    children: [],
    sizes: new Map(),
    mediaStates: new Map(),
    forgotten: [],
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
    'plugin:secrets|has': ({ name }) => {
      secretsGuard();
      return shell.secrets.has(name);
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
    'plugin:fs|exists': ({ path }) => shell.disk.has(path) || shell.textFiles.has(path),
    'plugin:fs|remove': ({ path, options }) => {
      if (shell.failRemove.has(path)) throw 'Permission denied (os error 13)';
      const inside = [...shell.disk].filter((p) => p.startsWith(path + '/'));
      if (inside.length > 0 && !options?.recursive) throw 'Directory not empty (os error 39)';
      if (!shell.disk.delete(path)) throw 'No such file or directory (os error 2)';
      for (const p of inside) shell.disk.delete(p);
      return null;
    },
    'plugin:fs|stat': ({ path }) => {
      if (shell.statFailure) throw shell.statFailure;
      const sizes = shell.sizes.get(path);
      if (sizes) {
        const size = sizes.length > 1 ? sizes.shift()! : sizes[0];
        if (size === null) throw `failed to get metadata of ${path}: No such file or directory (os error 2)`;
        return { isFile: true, isDirectory: false, isSymlink: false, size, mtime: 0, atime: 0, birthtime: null };
      }
      if (!shell.disk.has(path)) throw `failed to get metadata of ${path}: No such file or directory (os error 2)`;
      return {
        isFile: true,
        isDirectory: false,
        isSymlink: false,
        size: 42,
        mtime: 1_700_000_000_000,
        atime: 1_700_000_500_000,
        birthtime: null,
      };
    },
    'plugin:shell|execute': ({ program, args }) => {
      if (!shell.programs.execute) throw `program not found: ${program}`;
      const r = shell.programs.execute(program, args);
      return { code: r.code, signal: null, stdout: r.stdout ?? '', stderr: r.stderr ?? '' };
    },
    'plugin:shell|spawn': ({ program, args }) => {
      if (!shell.programs.spawn) throw `program not found: ${program}`;
      const pid = nextPid++;
      const send = (event: string, data: unknown) => deliverEvent('shell://child', { pid, event, data });
      const child: FakeChild = {
        pid,
        program,
        args,
        stdin: [],
        stdout: (piece) => send('Stdout', piece),
        stderr: (piece) => send('Stderr', piece),
        error: (message) => send('Error', message),
        exit: (code, signal = null) => send('Terminated', { code, signal }),
      };
      shell.children.push(child);
      shell.programs.spawn(child);
      return pid;
    },
    'plugin:shell|stdin_write': ({ pid, buffer }) => {
      const child = shell.children.find((c) => c.pid === pid);
      if (!child) throw `no running child process with pid ${pid}`;
      child.onStdin?.(buffer);
      child.stdin.push(buffer);
      return null;
    },
    'plugin:fs|read_text_file': ({ path, options }) => {
      const text = shell.textFiles.get(path);
      if (text === undefined)
        throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
      return options?.length ? textPart(text, options.offset ?? 0, options.length) : text;
    },
    // In parts as the shell takes them: the file changes only with the last,
    // and a later write of the same file drops one under way.
    'plugin:fs|write_text_file': ({ path, data, options }) => {
      if (options?.write !== undefined) {
        const earlier = partsUnderWay.get(options.write);
        if (earlier === undefined) {
          if (droppedWrites.has(options.write)) throw `a later save of this file replaced this one: ${path}`;
          throw `no save in parts numbered ${options.write} is under way: ${path}`;
        }
        if (earlier.path !== path) throw `save ${options.write} is not a save of this file: ${path}`;
        if (options.more) earlier.text += data;
        else {
          partsUnderWay.delete(options.write);
          shell.textFiles.set(path, earlier.text + data);
        }
        return null;
      }
      for (const [id, write] of partsUnderWay) {
        if (write.path !== path) continue;
        partsUnderWay.delete(id);
        droppedWrites.add(id);
      }
      if (!options?.more) {
        shell.textFiles.set(path, data);
        return null;
      }
      const id = nextWrite++;
      partsUnderWay.set(id, { path, text: data });
      return id;
    },
    'plugin:dialog|open': () => shell.dialogAnswers.shift() ?? null,
    'plugin:dialog|save': () => shell.dialogAnswers.shift() ?? null,
    'plugin:dialog|confirm': () => shell.dialogAnswers.shift() ?? false,
    'plugin:dialog|message': () => true,
    'plugin:shell|open': () => null,
    'plugin:endpoints|base_url': ({ service }) => shell.baseUrls[service] ?? null,
    'plugin:sql|load': ({ db }) => shell.sql.load(db),
    'plugin:sql|execute': async ({ db, query, values }) => {
      const r = await shell.sql.execute(db, query, values);
      return [r.rowsAffected, r.lastInsertId];
    },
    'plugin:sql|select': async ({ db, query, values, packed }) => {
      if (shell.sqlFailure?.test(query))
        throw 'error returned from database: (code: 11) database disk image is malformed';
      const rows = await shell.sql.select<Record<string, unknown>>(db, query, values);
      const text = packRows(rows);
      if (shell.sqlAnswerLimit !== undefined && text.length > shell.sqlAnswerLimit) {
        throw 'query result too large: the rows would take more than 1 MiB; select fewer rows or columns';
      }
      return packed ? new RawText(text) : rows;
    },
    'plugin:sql|batch': async ({ db, statements }) =>
      (await shell.sql.batch(db, statements)).map((r) => [r.rowsAffected, r.lastInsertId]),
    'plugin:sql|close': async ({ db }) => {
      await shell.sql.close(db);
      return true;
    },
    'plugin:media|file_state': ({ path }) => shell.mediaStates.get(path) ?? 'readable',
    'plugin:media|forget': ({ path }) => void shell.forgotten.push(path),
    'plugin:media|stream_url': ({ path }) => {
      // The service's own texts, as the shell answers them.
      const state = shell.mediaStates.get(path) ?? 'readable';
      if (state === 'readable') return `http://127.0.0.1:4000/media/secret${path}`;
      throw `${{ missing: 'no such file', unreadable: 'cannot read' }[state] ?? 'not allowed'}: ${path}`;
    },
    // Like the index: `keepOnly` first drops every document of another id, then the documents are upserted by id.
    add_transcripts: ({ documents, keepOnly }) => {
      if (shell.indexFailure) throw shell.indexFailure;
      shell.indexed.push(documents);
      if (keepOnly) {
        const keep = new Set(keepOnly as string[]);
        for (const id of shell.index.keys()) if (!keep.has(id)) shell.index.delete(id);
      }
      for (const doc of documents as { id_str: string }[]) shell.index.set(doc.id_str, doc);
      return `Added ${documents.length} documents`;
    },
    log: () => null,
  };

  // Like the shell: the message and the answer cross as JSON text.
  const postMessage = async (message: string) => {
    const { cmd, args } = readMessage(message);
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
