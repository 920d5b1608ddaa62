// Transcript persistence through the shell's services, with the SQL service
// on a real SQLite in memory.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { utf8Length } from '@ostrel/toolslib';
import { installFakeShell, type FakeShell } from '../test/fake-shell';

type Shared = typeof import('@ostrel/sharedlib');
type Native = typeof import('./index');
type Transcript = import('@ostrel/sharedlib').Transcript;

let shell: FakeShell;
let shared: Shared;
let native: Native;
let C: string;
let WAV: string;
let logs: string[];

beforeEach(async () => {
  vi.resetModules();
  shell = installFakeShell();
  shared = await import('@ostrel/sharedlib');
  native = await import('./index');
  C = shell.cacheDir;
  WAV = `${C}/16-bit-wav/`;
  logs = [];
  for (const m of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, m).mockImplementation((...args: unknown[]) => void logs.push(args.map(String).join(' ')));
  }
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

const DB = 'sqlite:mydata.db';
const rows = () => shell.sql.select<Record<string, unknown>>(DB, 'SELECT * FROM transcript', []);
const statementsLike = (start: string) => shell.sql.statements.filter((s) => s.query.startsWith(start));

function transcript(name: string, over: Partial<Transcript> = {}): Transcript {
  const file = new shared.MediaFile(`${C}/recordings/${name}.mp3`, WAV);
  return {
    id: `id-${name}`,
    file,
    name,
    status: 'transcribed',
    rawOutput: ['[00:00:00.000 - 00:00:01.500] Hello there.'],
    editedOutput: ['[00:00:00.000 - 00:00:01.500] Hello there!'],
    duration: 90.5,
    fileExists: true,
    meeting: { date: new Date('2024-05-01T10:00:00Z'), attendees: ['You'], recording: file.path, minutes: null },
    ...over,
  };
}

async function tableWith(...list: Transcript[]) {
  await native.saveTranscriptsToDB(list, true);
  shell.sql.statements.length = 0;
  shell.indexed.length = 0;
}

describe('rows', () => {
  it('writes a transcript as a row with JSON texts, NULLs and the boolean as text, and reads it back', async () => {
    const t = transcript('weekly', { eventId: 'ev-1', output: undefined });
    shared.getTranscriptOutput(t);
    await tableWith();
    await native.upsertTranscripts([t]);
    const [row] = await rows();
    expect(row).toEqual({
      id: 'id-weekly',
      file: `{"blobUrl":null,"originalPath":"${C}/recordings/weekly.mp3","url":"file://${C}/recordings/weekly.mp3","transformedPath":"${t.file.transformedPath}","cleanedPath":"${t.file.cleanedPath}","backupPath":"${t.file.backupPath}"}`,
      rawOutput: '["[00:00:00.000 - 00:00:01.500] Hello there."]',
      editedOutput: '["[00:00:00.000 - 00:00:01.500] Hello there!"]',
      name: 'weekly',
      status: 'transcribed',
      duration: 90.5,
      meeting: `{"date":"2024-05-01T10:00:00.000Z","attendees":["You"],"recording":"${C}/recordings/weekly.mp3","minutes":null}`,
      eventId: 'ev-1',
      fileExists: 'true',
      notionMeetingId: null,
      output: JSON.stringify(t.output),
    });
    await native.loadFromDB();
    const loaded = get(shared.transcripts).list.get(t.file.path)!;
    expect(loaded.file).toBeInstanceOf(shared.MediaFile);
    expect(loaded).toEqual({
      ...t,
      file: t.file,
      notionMeetingId: null,
      meeting: { ...t.meeting, date: '2024-05-01T10:00:00.000Z' },
    });
  });

  it('writes absent fields as NULL and reads NULL or empty columns as absent or empty lists', async () => {
    await tableWith();
    const bare = { id: 'bare', file: new shared.MediaFile('/x/recordings/b.mp3', WAV) } as Transcript;
    await native.upsertTranscripts([bare]);
    expect((await rows())[0]).toMatchObject({ rawOutput: null, meeting: null, output: null, duration: null, fileExists: 'false' });
    await shell.sql.execute(DB, "UPDATE transcript SET rawOutput = '', output = ''", []);
    await native.loadFromDB();
    const loaded = get(shared.transcripts).list.get('/x/recordings/b.mp3')!;
    expect(loaded).toMatchObject({ rawOutput: [], editedOutput: [], fileExists: false });
    expect(loaded).not.toHaveProperty('output');
    expect(loaded).not.toHaveProperty('meeting');
  });

  it('upserts in one statement each: a new id inserts, a stored id overwrites its row', async () => {
    await tableWith(transcript('a'));
    const { transcriptModel } = await native.getDatabaseModels();
    const changed = transcript('a', { name: 'renamed', eventId: undefined, duration: undefined });
    expect(await transcriptModel.upsertItem(changed)).toMatchObject({ rowsAffected: 1 });
    expect(await transcriptModel.upsertItem(transcript('b'))).toMatchObject({ rowsAffected: 1 });
    const upsert =
      'INSERT INTO transcript (id, file, rawOutput, editedOutput, name, status, duration, meeting, eventId, fileExists, notionMeetingId, output) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ' +
      'ON CONFLICT(id) DO UPDATE SET file = excluded.file, rawOutput = excluded.rawOutput, editedOutput = excluded.editedOutput, ' +
      'name = excluded.name, status = excluded.status, duration = excluded.duration, meeting = excluded.meeting, eventId = excluded.eventId, ' +
      'fileExists = excluded.fileExists, notionMeetingId = excluded.notionMeetingId, output = excluded.output';
    expect(shell.sql.statements.map((s) => s.query)).toEqual([upsert, upsert]);
    expect((await rows()).map((r) => [r.id, r.name, r.duration])).toEqual([
      ['id-a', 'renamed', null],
      ['id-b', 'b', 90.5],
    ]);
  });

  it('never fails an upsert: without a table it logs and answers nothing', async () => {
    const { transcriptModel } = await native.getDatabaseModels();
    expect(await transcriptModel.upsertItem(transcript('a'))).toBeUndefined();
    expect(logs.some((l) => l.startsWith('Upsert failed') && l.includes('no such table'))).toBe(true);
  });
});

describe('the size of a meeting', () => {
  it('the autosave refuses a meeting over 32 MiB with a message that fits a toast, and sends nothing', async () => {
    await tableWith();
    const name = 'A very long all-hands meeting with everyone in it';
    const big = transcript('big', { name, editedOutput: ['x'.repeat(native.MEETING_ROW_LIMIT_BYTES)] });
    await native.saveTranscriptsLocal([big]);
    expect(statementsLike('INSERT')).toEqual([]);
    const [said] = logs.filter((l) => l.includes('not saved'));
    expect(said).toBe('"A very long all-hands meeting w…" not saved: a meeting holds at most 32 MiB; shorten its text');
    expect(said.length).toBeLessThanOrEqual(100);
    // One just under the limit is saved and loads back whole.
    const under = transcript('under', { editedOutput: ['y'.repeat(native.MEETING_ROW_LIMIT_BYTES - 4096)] });
    await native.saveTranscriptsLocal([under]);
    await native.loadFromDB();
    expect(get(shared.transcripts).list.get(under.file.path)!.editedOutput[0]).toHaveLength(native.MEETING_ROW_LIMIT_BYTES - 4096);
  });
});

describe('load', () => {
  it('creates the table on a first start and loads nothing', async () => {
    await native.loadFromDB();
    expect(get(shared.transcripts).list.size).toBe(0);
    expect(get(shared.transcriptsView).loaded).toBe(true);
    expect(logs).toContain('Syncing transcripts to database');
    expect(await rows()).toEqual([]);
  });

  it('keeps a table another writer made and filled after the load found none', async () => {
    // On a slow start a second load, or a save, can create the table between this load's read and its own creation.
    const select = shell.sql.select.bind(shell.sql);
    let raced = false;
    vi.spyOn(shell.sql, 'select').mockImplementation(async (db, query, values) => {
      try {
        return await select(db, query, values);
      } catch (e) {
        if (!raced && String(e).includes('no such table')) {
          raced = true;
          await native.saveTranscriptsToDB([transcript('meanwhile')]);
        }
        throw e;
      }
    });
    await native.loadFromDB();
    expect(raced).toBe(true);
    expect([...get(shared.transcripts).list.values()].map((t) => t.id)).toEqual(['id-meanwhile']);
    expect((await rows()).map((r) => r.id)).toEqual(['id-meanwhile']);
  });

  it('loads every row, not only the first thousand, in pages of a bounded size', async () => {
    await tableWith(...Array.from({ length: 1001 }, (_, i) => transcript(`r${i}`, { rawOutput: [], editedOutput: [] })));
    await native.loadFromDB();
    const list = [...get(shared.transcripts).list.values()];
    expect(list).toHaveLength(1001);
    expect([list[0].id, list[1000].id]).toEqual(['id-r0', 'id-r1000']);
    const selects = statementsLike('SELECT');
    expect(selects).toHaveLength(Math.ceil(1001 / native.LOAD_PAGE_ROWS));
    expect(selects.every((s) => s.query.endsWith(`ORDER BY rowid LIMIT ${native.LOAD_PAGE_ROWS}`))).toBe(true);
  });

  it('a row too large for one answer is stepped over and kept; the rest loads, the user is told, no rewrite', async () => {
    const big = 'x'.repeat(20_000);
    const list = Array.from({ length: 120 }, (_, i) => transcript(`r${i}`, i === 70 ? { editedOutput: [big] } : {}));
    await tableWith(...list);
    shell.sqlAnswerLimit = 15_000;
    await native.loadFromDB();
    const ids = [...get(shared.transcripts).list.values()].map((t) => t.id);
    expect(ids).toEqual(list.map((t) => t.id).filter((id) => id !== 'id-r70'));
    expect(get(shared.transcriptsView).loaded).toBe(true);
    expect(logs).toContain('1 stored meeting could not be loaded; it stays on disk until a restore replaces it; 119 loaded');

    // Autosave writes its own rows; a rewrite from the store, a restore or a migration would drop the row left out.
    await native.upsertTranscripts([transcript('new')]);
    expect(await native.saveTranscriptsToDB([...get(shared.transcripts).list.values()], true)).toBeUndefined();
    // Unasked, a restore would drop it too; asked, it says which and how many.
    shell.textFiles.set('/home/me/backup.json', JSON.stringify([transcript('from-backup')]));
    await expect(native.loadTranscriptsFromFile('/home/me/backup.json')).rejects.toThrow(
      'it would lose 1 stored meeting that could not be loaded',
    );
    const asked: number[][] = [];
    const outcome = await native.loadTranscriptsFromFile('/home/me/backup.json', async (...counts) => {
      asked.push(counts);
      return false;
    });
    expect([outcome.cancelled, asked]).toEqual([true, [[1, 121, 1, 121]]]);
    const stored = await rows();
    expect(stored).toHaveLength(121);
    expect(stored.find((r) => r.id === 'id-r70')!.editedOutput).toBe(JSON.stringify([big]));
  });

  it('skips and logs unreadable rows, keeps them in the table and still turns autosave on', async () => {
    await tableWith(transcript('good'), transcript('bad-json'), transcript('no-path'));
    await shell.sql.execute(DB, "UPDATE transcript SET rawOutput = '[not json' WHERE id = 'id-bad-json'", []);
    await shell.sql.execute(DB, `UPDATE transcript SET file = '{"originalPath":"relative.mp3"}' WHERE id = 'id-no-path'`, []);
    await native.loadFromDB();
    expect([...get(shared.transcripts).list.values()].map((t) => t.id)).toEqual(['id-good']);
    expect(get(shared.transcriptsView).loaded).toBe(true);
    expect(logs.filter((l) => l.startsWith('Skipping stored transcript'))).toHaveLength(2);
    expect(await rows()).toHaveLength(3);
  });

  it('rebuilds each media file from its original path and the current WAV directory; a later row wins a path', async () => {
    const old = transcript('moved', { id: 'first' });
    await tableWith(old, { ...old, id: 'second', name: 'later' });
    await shell.sql.execute(DB, `UPDATE transcript SET file = '{"originalPath":"${C}/recordings/moved.mp3","transformedPath":"/old/x.wav"}'`, []);
    await native.loadFromDB();
    const list = get(shared.transcripts).list;
    expect(list.size).toBe(1);
    expect(list.get(old.file.path)).toMatchObject({ id: 'second', name: 'later', file: { transformedPath: new shared.MediaFile(`${C}/recordings/moved.mp3`, WAV).transformedPath } });
  });

  it('fails a load the engine refuses, leaving the store; saves go on without touching the rows left', async () => {
    await tableWith(transcript('a'));
    shell.sqlFailure = /^SELECT/;
    await expect(native.loadFromDB()).rejects.toThrow('Could not find transcripts from DB');
    expect(get(shared.transcripts).list.size).toBe(0);
    expect(logs.some((l) => l.startsWith('Issue retrieving transcript:') && l.includes('malformed'))).toBe(true);
    expect(get(shared.transcriptsView).loaded).toBe(true);
    await native.saveTranscriptsLocal([transcript('recorded')]);
    expect(await native.saveTranscriptsToDB([transcript('recorded')], true)).toBeUndefined();
    shell.sqlFailure = undefined;
    expect((await rows()).map((r) => r.id)).toEqual(['id-a', 'id-recorded']);
  });
});

describe('rewrite and restore', () => {
  const restorePath = '/home/me/Documents/backup.json';
  const tables = async () =>
    (await shell.sql.select<{ name: string }>(DB, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [])).map((r) => r.name);
  const restore = async (text: string) => {
    shell.textFiles.set(restorePath, text);
    return native.loadTranscriptsFromFile(restorePath);
  };

  it('a forced save that fails leaves the old rows; one that works replaces them', async () => {
    await tableWith(transcript('old'));
    expect(await native.saveTranscriptsToDB([transcript('x'), transcript('x')], true)).toBeUndefined();
    expect((await rows()).map((r) => r.id)).toEqual(['id-old']);
    expect(await native.saveTranscriptsToDB([transcript('y'), transcript('z')], true)).toMatchObject({ rowsAffected: 2 });
    expect((await rows()).map((r) => r.id)).toEqual(['id-y', 'id-z']);
    await native.saveTranscriptsToDB([], true);
    expect(await rows()).toEqual([]);
  });

  it.each([
    ['not JSON', '{"oops', /is not JSON/],
    ['not a list', '{"transcripts":[]}', 'The file does not hold a list of transcripts'],
    ['an item without an id', JSON.stringify([{ file: { originalPath: '/r/a.mp3' } }]), 'Transcript 1 has no id'],
    ['an item without a path', JSON.stringify([{ id: 'a' }]), 'Transcript 1 (a) has no absolute recording path'],
    ['a relative path', JSON.stringify([{ id: 'a', file: { originalPath: 'a.mp3' } }]), 'Transcript 1 (a) has no absolute recording path'],
    ['a repeated id', JSON.stringify([{ id: 'a', file: { originalPath: '/r/a.mp3' } }, { id: 'a', file: { originalPath: '/r/b.mp3' } }]), 'Transcript 2 repeats the id a'],
    ['a list cut short', '[{"id": "a", "file": {"originalPath": "/r/a.mp3"}}, {"id": "b', 'the file is cut short; nothing was changed'],
    ['lines that are not a list', JSON.stringify([{ id: 'a', file: { originalPath: '/r/a.mp3' }, rawOutput: 'text' }]), 'Transcript 1 (a) has lines that are not a list'],
  ])('refuses a restore file with %s and keeps the table and save-data.json', async (_name, text, error) => {
    await tableWith(transcript('kept'));
    shell.textFiles.set(`${C}/save-data.json`, '[]');
    await expect(restore(text)).rejects.toThrow(error);
    expect((await rows()).map((r) => r.id)).toEqual(['id-kept']);
    expect(await tables()).toEqual(['transcript']);
    expect(shell.textFiles.get(`${C}/save-data.json`)).toBe('[]');
  });

  it('restores 5,000 transcripts in chunks, reloads the store and rewrites save-data.json', async () => {
    await tableWith(transcript('replaced'));
    const list = Array.from({ length: 5000 }, (_, i) => JSON.parse(JSON.stringify(transcript(`r${i}`))));
    await restore(JSON.stringify(list));
    expect(await rows()).toHaveLength(5000);
    expect(statementsLike('INSERT').length).toBeGreaterThan(1);
    expect(Math.max(...statementsLike('INSERT').map((s) => s.values.length))).toBeLessThanOrEqual(native.SQLITE_MAX_VARIABLES);
    expect(get(shared.transcripts).list.size).toBe(5000);
    expect(JSON.parse(shell.textFiles.get(`${C}/save-data.json`)!)).toEqual(list);
  });

  it('restores an empty list as an empty table', async () => {
    await tableWith(transcript('gone'));
    await restore('[]');
    expect(await rows()).toEqual([]);
    expect(shell.textFiles.get(`${C}/save-data.json`)).toBe('[]');
  });

  const MiB = 1 << 20;
  const sized = (name: string, mib: number) => transcript(name, { editedOutput: [`${name} ${'x'.repeat(Math.round(mib * MiB))}`] });
  // The most any one call carried, in UTF-8 bytes of its arguments' JSON (more than what crosses).
  const largestCall = () => Math.max(...shell.calls.map((c) => utf8Length(JSON.stringify(c.args))));

  it('restores a library of long meetings in parts, none over 16 MiB, exactly as the file holds it', async () => {
    await tableWith(transcript('replaced'));
    const list = [sized('a', 3), sized('b', 3), transcript('small'), sized('long', 12), sized('c', 3), sized('d', 3)].map(
      (t) => JSON.parse(JSON.stringify(t)),
    );
    const text = JSON.stringify(list);
    shell.calls.length = 0;
    expect(await restore(text)).toEqual({ restored: 6, refused: [], cancelled: false });
    expect(largestCall()).toBeLessThanOrEqual(16 * MiB);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|read_text_file').length).toBeGreaterThan(4);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|write_text_file').length).toBeGreaterThan(2);
    expect((await rows()).map((r) => r.id)).toEqual(list.map((t) => t.id));
    expect((await rows())[3].editedOutput).toBe(JSON.stringify(list[3].editedOutput));
    expect(get(shared.transcripts).list.get(`${C}/recordings/long.mp3`)!.editedOutput).toEqual(list[3].editedOutput);
    expect(shell.textFiles.get(`${C}/save-data.json`)).toBe(text);
    expect(await tables()).toEqual(['transcript']);
  });

  it('leaves out and names the meetings over the limit, parsed or not; the rest is restored and saved', async () => {
    await tableWith(transcript('replaced'));
    const [a, c, e] = ['a', 'c', 'e'].map((n) => JSON.parse(JSON.stringify(transcript(n))));
    const over = JSON.parse(JSON.stringify(sized('over', 33)));
    const huge = JSON.parse(JSON.stringify(sized('huge', 65)));
    const outcome = await restore(JSON.stringify([a, over, c, huge, e]));
    expect(outcome.refused.map((r) => r.name)).toEqual(['over', 'huge']);
    expect(outcome.refused.every((r) => r.bytes > native.MEETING_ROW_LIMIT_BYTES)).toBe(true);
    expect((await rows()).map((r) => r.id)).toEqual(['id-a', 'id-c', 'id-e']);
    expect(shell.textFiles.get(`${C}/save-data.json`)).toBe(JSON.stringify([a, c, e]));
    expect(logs.some((l) => l.startsWith('Left out of the restore, each over 32 MiB: over (33.0 MiB), huge'))).toBe(true);
    expect(native.refusedMeetingsMessage(outcome.refused)).toBe('Over 32 MiB, not restored: "over", "huge" (the backup keeps them); the rest was restored');
  });

  it('a legacy file holding a meeting over the limit is kept aside before it is rewritten without it', async () => {
    const legacyPath = `${C}/save-data.json`;
    const [a, big] = [transcript('a'), sized('big', 33)].map((t) => JSON.parse(JSON.stringify(t)));
    const text = JSON.stringify([a, big]);
    shell.textFiles.set(legacyPath, text);
    await native.loadFromCache();
    const aside = [...shell.textFiles.keys()].filter((p) => p.startsWith(`${legacyPath}.`) && p.endsWith('.aside'));
    expect(aside).toHaveLength(1);
    expect(shell.textFiles.get(aside[0])).toBe(text);
    expect(shell.textFiles.get(legacyPath)).toBe(JSON.stringify([a]));
    expect((await rows()).map((r) => r.id)).toEqual(['id-a']);
    expect(logs).toContain('Over 32 MiB, not loaded: "big" (a copy of save-data.json keeps it); the rest was loaded');
  });

  it('a restore called off at the question leaves the table and save-data.json, and nothing staged', async () => {
    await tableWith(transcript('kept'), transcript('also'));
    shell.textFiles.set(`${C}/save-data.json`, '["as it was"]');
    const asked: number[][] = [];
    shell.textFiles.set(restorePath, JSON.stringify([transcript('one')]));
    const outcome = await native.loadTranscriptsFromFile(restorePath, async (restoring, stored) => {
      asked.push([restoring, stored]);
      return false;
    });
    expect([outcome.cancelled, asked]).toEqual([true, [[1, 2]]]);
    expect((await rows()).map((r) => r.id)).toEqual(['id-kept', 'id-also']);
    expect(shell.textFiles.get(`${C}/save-data.json`)).toBe('["as it was"]');
    expect(await tables()).toEqual(['transcript']);
  });

  it('a replacement that a crash cut short is cleared by the next one and never joins the table', async () => {
    await tableWith(transcript('old'));
    await shell.sql.execute(DB, 'CREATE TABLE transcript_staging AS SELECT * FROM transcript', []);
    await shell.sql.execute(DB, "UPDATE transcript_staging SET id = 'half-written'", []);
    await shell.sql.execute(DB, 'CREATE TABLE transcript_replaced AS SELECT * FROM transcript', []);
    expect(await native.saveTranscriptsToDB([transcript('new')], true)).toMatchObject({ rowsAffected: 1 });
    expect((await rows()).map((r) => r.id)).toEqual(['id-new']);
    expect(await tables()).toEqual(['transcript']);
  });

  it('writes a large list to save-data.json in parts; the file changes only with the last', async () => {
    const list = [sized('a', 5), sized('b', 5), sized('c', 5)];
    const path = `${C}/save-data.json`;
    shell.textFiles.set(path, '[]');
    const seen: (string | undefined)[] = [];
    const writes = () => shell.calls.filter((call) => call.cmd === 'plugin:fs|write_text_file');
    const write = vi.spyOn(shell.textFiles, 'set');
    await native.saveTranscriptsFile(list);
    seen.push(...write.mock.calls.map(([p]) => p));
    expect(writes().map((call) => call.args.options)).toEqual([{ more: true }, { write: 1, more: true }, { write: 1 }]);
    expect(seen).toEqual([path]);
    expect(shell.textFiles.get(path)).toBe(JSON.stringify(list));
    expect(largestCall()).toBeLessThanOrEqual(native.WRITE_PART_BYTES + 1024);
  });

  it('reads the legacy file, or turns autosave on when there is none', async () => {
    await native.loadFromCache();
    expect(logs).toContain(`cacheDir: ${C}`);
    expect(logs.some((l) => l.startsWith('No available cache'))).toBe(true);
    expect(get(shared.transcriptsView).loaded).toBe(true);
  });

  it('backs up the store to the chosen file and restores from one; a cancelled dialog is an error', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 1, 9, 5));
    expect(native.backupFileName()).toBe('2025_03_01_09_05_backup.json');
    vi.useRealTimers();
    const t = transcript('kept');
    shared.transcripts.replaceList(new Map([[t.file.path, t]]));
    await expect(native.saveBackupFile()).rejects.toThrow('Could not select file');
    shell.dialogAnswers.push(restorePath);
    await native.saveBackupFile();
    const saveCall = shell.calls.filter((c) => c.cmd === 'plugin:dialog|save').at(-1)!;
    expect(saveCall.args).toMatchObject({ title: 'Save backup file', filters: [{ name: 'NoteLoom backup', extensions: ['json'] }] });
    expect(JSON.parse(shell.textFiles.get(restorePath)!)).toEqual([JSON.parse(JSON.stringify(t))]);

    await expect(native.openBackupFile()).rejects.toThrow('Could not open file');
    shell.dialogAnswers.push(restorePath);
    await native.openBackupFile();
    expect(shell.calls.filter((c) => c.cmd === 'plugin:dialog|open').at(-1)!.args).toMatchObject({
      filters: [{ name: 'NoteLoom Backup', extensions: ['json'] }],
    });
    expect((await rows()).map((r) => r.id)).toEqual(['id-kept']);
  });
});

describe('the size of every write of a meeting', () => {
  const MiB = 1 << 20;
  const big = (name: string) => transcript(name, { editedOutput: [`${name} ${'x'.repeat(33 * MiB)}`] });
  // The longest text any statement carried.
  const longestValue = () =>
    Math.max(0, ...shell.sql.statements.flatMap((s) => s.values.map((v) => (typeof v === 'string' ? v.length : 0))));
  // A meeting of 33 MiB an earlier version stored, written around the page.
  async function storedAround(t: Transcript) {
    await native.saveTranscriptsToDB([{ ...t, editedOutput: [] }], false);
    await shell.sql.execute(DB, 'UPDATE transcript SET editedOutput = ? WHERE id = ?', [JSON.stringify(t.editedOutput), t.id]);
  }

  it.each([
    ['"Refresh Database"', () => native.saveTranscriptsToDB([...get(shared.transcripts).list.values()], true)],
    ['a migration without a legacy file', () => native.migrateLegacyStorage()],
  ])('%s keeps a stored meeting over 32 MiB as it is, names it, and rewrites the rest', async (_name, run) => {
    await tableWith(transcript('a'));
    await storedAround(big('huge'));
    await native.loadFromDB();
    expect(get(shared.transcripts).list.size).toBe(2);
    const stored = (await rows()).find((r) => r.id === 'id-huge')!.editedOutput;
    shell.sql.statements.length = 0;
    await run();
    expect(longestValue()).toBeLessThanOrEqual(native.MEETING_ROW_LIMIT_BYTES);
    expect((await rows()).map((r) => r.id).sort()).toEqual(['id-a', 'id-huge']);
    expect((await rows()).find((r) => r.id === 'id-huge')!.editedOutput).toBe(stored);
    expect(logs).toContain('Over 32 MiB, not rewritten: "huge" (the database keeps it); the rest was rewritten');
  });

  it('a migration leaves out a meeting of the legacy file over 32 MiB, keeping the file aside', async () => {
    shell.textFiles.set(`${C}/save-data.json`, JSON.stringify([transcript('a'), big('huge')]));
    await native.migrateLegacyStorage();
    expect(longestValue()).toBeLessThanOrEqual(native.MEETING_ROW_LIMIT_BYTES);
    expect((await rows()).map((r) => r.id)).toEqual(['id-a']);
    expect(logs).toContain('Over 32 MiB, not loaded: "huge" (a copy of save-data.json keeps it); the rest was loaded');
  });
});

describe('writes in parts', () => {
  const path = '/home/me/Documents/backup.json';
  const writes = () => shell.calls.filter((c) => c.cmd === 'plugin:fs|write_text_file').length;
  // A gate a writer's pieces wait at.
  function gate(): { opened: Promise<void>; open: () => void } {
    let open!: () => void;
    const opened = new Promise<void>((r) => (open = r));
    return { opened, open };
  }
  // The text's pieces, each waiting for its gate first; a part of 6 bytes sends one piece a call.
  async function* pieces(texts: string[], gates: Record<number, Promise<void>>) {
    for (const [i, text] of texts.entries()) {
      await gates[i];
      yield text;
    }
  }

  it('two saves of one file, interleaved: the file is the later one whole, and the earlier one fails', async () => {
    shell.textFiles.set(path, '["old"]');
    const [goOnA, goOnB] = [gate(), gate()];
    const a = native.writeTextParts(path, pieces(['["A1"', ',"A2"', ',"A3"]'], { 2: goOnA.opened }), 6);
    await vi.waitFor(() => expect(writes()).toBe(1));
    const b = native.writeTextParts(path, pieces(['["B1"', ',"B2"', ',"B3"]'], { 2: goOnB.opened }), 6);
    const settled = Promise.allSettled([a, b]);
    await vi.waitFor(() => expect(writes()).toBe(2));
    // A's next part comes after B began, B's after A's.
    goOnA.open();
    await vi.waitFor(() => expect(writes()).toBe(3));
    goOnB.open();
    const [first, second] = await settled;
    expect(first).toEqual({ status: 'rejected', reason: new Error(`a later save of this file replaced this one: ${path}`) });
    expect(second.status).toBe('fulfilled');
    expect(shell.textFiles.get(path)).toBe('["B1","B2","B3"]');
  });
});

describe('a replacement cut short, at the next start', () => {
  const legacy = () => `${C}/save-data.json`;
  const tables = async () =>
    (await shell.sql.select<{ name: string }>(DB, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [])).map((r) => r.name);
  const indexed = () => [...shell.index.keys()];
  const pathOf = (name: string) => transcript(name).file.path;
  const leftTable = (table: string, ...names: string[]) =>
    shell.sql.execute(DB, `CREATE TABLE ${table} AS SELECT * FROM transcript WHERE 0`, []).then(() =>
      Promise.all(
        names.map((n) => {
          const { row } = native.meetingRow(transcript(n));
          return shell.sql.execute(DB, `INSERT INTO ${table} VALUES (${Object.keys(row).map(() => '?').join(', ')})`, Object.values(row));
        }),
      ),
    );
  // The old library a, b, c: stored, indexed and in save-data.json, as after an earlier restore.
  async function oldLibrary() {
    await tableWith(transcript('a'), transcript('b'), transcript('c'));
    shell.textFiles.set(legacy(), '["old library"]');
  }

  it.each([
    // Killed after the swap: the new library stays, the old rows go.
    ['swapped, the old rows left', ['x', 'y'], null, ['a', 'b', 'c'], ['x', 'y']],
    // Killed while staging: the old library stays, the staged rows go.
    ['staged, never swapped', null, ['x'], null, ['a', 'b', 'c']],
    ['staged anew after a swap', ['x', 'y'], ['z'], ['a', 'b', 'c'], ['x', 'y']],
  ])('%s: save-data.json and search hold the table, and the leftovers are gone', async (_name, table, staged, replaced, after) => {
    await oldLibrary();
    if (table) await tableWith(...table.map((n) => transcript(n)));
    if (staged) await leftTable('transcript_staging', ...staged);
    if (replaced) await leftTable('transcript_replaced', ...replaced);
    for (const n of ['a', 'b', 'c']) shell.index.set(pathOf(n), {});
    await native.loadFromDB();
    expect(await native.settleCutReplacement()).toBe('settled');
    expect((await rows()).map((r) => r.id)).toEqual(after.map((n) => `id-${n}`));
    expect(await tables()).toEqual(['transcript']);
    expect(JSON.parse(shell.textFiles.get(legacy())!).map((t: Transcript) => t.id)).toEqual(after.map((n) => `id-${n}`));
    expect(indexed()).toEqual(after.map(pathOf));
    expect(logs.some((l) => l.startsWith('A replacement of the meetings cut short'))).toBe(true);
  });

  it('with nothing left over, the start changes nothing', async () => {
    await oldLibrary();
    shell.calls.length = 0;
    await native.loadFromDB();
    expect(await native.settleCutReplacement()).toBe('nothing');
    expect(shell.textFiles.get(legacy())).toBe('["old library"]');
    expect(shell.calls.filter((c) => c.cmd === 'add_transcripts' || c.cmd === 'plugin:fs|write_text_file')).toEqual([]);
  });

  it('what fails is left for the next start, and nothing of the table goes', async () => {
    await oldLibrary();
    await tableWith(transcript('x'));
    await leftTable('transcript_replaced', 'a', 'b', 'c');
    await native.loadFromDB();
    shell.indexFailure = 'Could not create search engine';
    expect(await native.settleCutReplacement()).toBe('left');
    expect(await tables()).toEqual(['transcript', 'transcript_replaced']);
    shell.indexFailure = undefined;
    expect(await native.settleCutReplacement()).toBe('settled');
    expect((await rows()).map((r) => r.id)).toEqual(['id-x']);
    expect(await tables()).toEqual(['transcript']);

    // After a load that failed, the table's meetings are unknown: nothing is rewritten from them.
    await leftTable('transcript_replaced', 'a');
    shell.sqlFailure = /^SELECT/;
    await expect(native.loadFromDB()).rejects.toThrow();
    shell.sqlFailure = undefined;
    expect(await native.settleCutReplacement()).toBe('left');
    expect(await tables()).toEqual(['transcript', 'transcript_replaced']);
  });

  it('the first load of a run through the platform handler settles it, once', async () => {
    await oldLibrary();
    await tableWith(transcript('x'));
    await leftTable('transcript_replaced', 'a');
    const lib = new native.NativeLib();
    await lib.loadFromDB();
    await lib.settling;
    expect(await tables()).toEqual(['transcript']);
    expect(JSON.parse(shell.textFiles.get(legacy())!).map((t: Transcript) => t.id)).toEqual(['id-x']);
    const settled = lib.settling;
    await lib.loadFromDB(true);
    expect(lib.settling).toBe(settled);
  });
});

describe('index and local save', () => {
  it('builds the search document from lines and minutes', () => {
    const minutes = {
      title: 'Budget',
      summary: 'S',
      sentiment: 'calm',
      actionItems: ['a', 'b'],
      followUp: [],
      arguments: ['x'],
      mainPoints: [],
      stories: [],
      relatedTopics: ['t'],
    };
    const t = transcript('doc', { rawOutput: ['[00:00:00.000 - 00:00:01.000] one', '[00:00:01.000 - 00:00:02.000] two'] });
    expect(native.toTranscriptDocument({ ...t, meeting: { ...t.meeting!, minutes } })).toEqual({
      id_str: t.file.path,
      title_str: 'Budget',
      content_str: ' one\n two',
      sentiment_str: 'calm',
      summary_str: 'S',
      action_items_str: '1. a\n\n\n2. b',
      follow_up_str: '',
      arguments_str: '1. x',
      related_topics_str: '1. t',
      main_points_str: '',
      stories_str: '',
    });
    expect(native.toTranscriptDocument(t)).toMatchObject({ title_str: 'doc', summary_str: '', action_items_str: '' });
  });

  it('saves the rows even when indexing fails, and then fails', async () => {
    await tableWith();
    shell.indexFailure = 'Could not create search engine';
    const noId = { ...transcript('new'), id: '' };
    await expect(native.saveTranscriptsLocal([noId])).rejects.toThrow('Could not create search engine');
    const [row] = await rows();
    expect(row.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(noId.id).toBe('');
    shell.indexFailure = undefined;
    await native.saveTranscriptsLocal([transcript('a')]);
    expect(shell.indexed.at(-1)).toEqual([expect.objectContaining({ id_str: `${C}/recordings/a.mp3` })]);
  });
});

describe('deleting a recording', () => {
  const onDisk = (...paths: string[]) => paths.forEach((p) => shell.disk.add(p));
  const emptyDocument = (id: string) => ({
    id_str: id,
    ...Object.fromEntries(
      ['title', 'content', 'sentiment', 'summary', 'action_items', 'follow_up', 'arguments', 'related_topics', 'main_points', 'stories'].map(
        (f) => [`${f}_str`, ''],
      ),
    ),
  });

  it('removes the row, empties the search entry and removes the recording, its side folders and derived copies', async () => {
    const gone = transcript('gone');
    const kept = transcript('kept');
    await tableWith(gone, kept);
    const { file } = gone;
    onDisk(file.path, `${file.path}.qma`, `${file.path}.qma/sys.m4a`, `${file.path}.temp`, `${file.path}.temp/mic.wav`);
    onDisk(file.transformedPath, file.backupPath, kept.file.path, kept.file.transformedPath);

    expect(await native.deleteTranscriptLocal(file, gone.id)).toEqual([]);
    expect((await rows()).map((r) => r.id)).toEqual([kept.id]);
    expect(shell.indexed).toEqual([[emptyDocument(file.path)]]);
    expect([...shell.disk].sort()).toEqual([kept.file.path, kept.file.transformedPath].sort());
    expect(shell.forgotten).toEqual([]);
  });

  it('forgets a recording without touching a file: the row and the search entry go', async () => {
    const gone = transcript('new-5');
    await tableWith(gone);
    const { file } = gone;
    const files = [file.path, `${file.path}.qma`, `${file.path}.qma/sys.m4a`, `${file.path}.temp`, file.transformedPath];
    onDisk(...files);
    expect(await native.forgetTranscriptLocal(file, gone.id)).toEqual([]);
    expect(await rows()).toEqual([]);
    expect(shell.indexed).toEqual([[emptyDocument(file.path)]]);
    expect([...shell.disk].sort()).toEqual(files.sort());
  });

  it('keeps an imported original, removes only its copies in the cache, and has the shell forget the file', async () => {
    const imported = transcript('talk', { file: new shared.MediaFile('/home/ada/Music/talk.mp3', WAV) });
    await tableWith(imported);
    onDisk(imported.file.path, imported.file.transformedPath);
    expect(await native.deleteTranscriptLocal(imported.file, imported.id)).toEqual([]);
    expect([...shell.disk]).toEqual([imported.file.path]);
    expect(await rows()).toEqual([]);
    expect(shell.forgotten).toEqual([imported.file.path]);
  });

  it('tries every step and reports each failure', async () => {
    const t = transcript('stuck');
    await tableWith(t);
    onDisk(t.file.path, t.file.transformedPath, t.file.cleanedPath);
    shell.failRemove.add(t.file.path);
    shell.failRemove.add(t.file.cleanedPath);
    shell.indexFailure = 'Index is busy';

    const failures = await native.deleteTranscriptLocal(t.file, t.id);
    expect(failures).toEqual([
      `Could not delete the search entry of ${t.file.path}: Index is busy`,
      `Could not delete ${t.file.path}: Permission denied (os error 13)`,
      `Could not delete ${t.file.cleanedPath}: Permission denied (os error 13)`,
    ]);
    for (const f of failures) expect(logs).toContain(f);
    expect(await rows()).toEqual([]);
    expect([...shell.disk].sort()).toEqual([t.file.path, t.file.cleanedPath].sort());
  });

  it('reports a row that cannot be removed, and leaves rows alone without an id', async () => {
    const t = transcript('norow');
    await tableWith(t);
    expect(await native.deleteTranscriptLocal(t.file, null)).toEqual([]);
    expect(await rows()).toHaveLength(1);
    await shell.sql.execute(DB, 'DROP TABLE transcript', []);
    const [failure] = await native.deleteTranscriptLocal(t.file, t.id);
    expect(failure).toMatch(new RegExp(`^Could not delete the stored transcript of ${t.file.path}: .*no such table`));
  });
});

describe('goals file', () => {
  const goal = (UID: string, title: string) => ({ UID, title, dueDate: '2024-06-01T00:00:00.000Z', status: 'onTrack', createdDate: '', assignee: '' });

  it('loads the goals by UID, a repeated UID keeping the later one, and writes them back', async () => {
    shell.textFiles.set(`${C}/save-goals-data.json`, JSON.stringify([goal('g1', 'first'), goal('g2', 'two'), goal('g1', 'again')]));
    await native.loadGoalsFromCache();
    const { list, loaded } = get(shared.goals);
    expect(loaded).toBe(true);
    expect([...list.entries()].map(([k, g]) => [k, g.title])).toEqual([
      ['g1', 'again'],
      ['g2', 'two'],
    ]);
    await native.saveGoals([...list.values()]);
    expect(JSON.parse(shell.textFiles.get(`${C}/save-goals-data.json`)!)).toHaveLength(2);
  });

  it('starts empty on a missing file, and the save after the load creates it', async () => {
    await native.loadGoalsFromCache();
    expect(get(shared.goals)).toMatchObject({ loaded: true, list: new Map() });
    expect(logs).toContain('No available cache for goals');
    expect([...shell.textFiles.keys()]).toEqual([]);
  });

  it.each([
    ['not JSON', 'nope', 'error'],
    ['not a list', '{"UID":"g1"}', 'error'],
    ['a list with entries that are not goals', '[1, {"UID":"g1","title":"kept"}]', 'warn'],
    ['a list repeating a UID', '[{"UID":"g1","title":"a"},{"UID":"g1","title":"b"}]', 'warn'],
  ])('sets a file that is %s aside before anything can overwrite it', async (_name, text, level) => {
    const error = vi.mocked(console.error);
    const path = `${C}/save-goals-data.json`;
    shell.textFiles.set(path, text);
    await native.loadGoalsFromCache();
    expect(get(shared.goals).loaded).toBe(true);
    const aside = [...shell.textFiles.keys()].filter((p) => p !== path);
    expect(aside).toEqual([expect.stringMatching(/^\/home\/me\/\.cache\/com\.palewick\.ostrel\/save-goals-data\.json\..+\.aside$/)]);
    expect(shell.textFiles.get(aside[0])).toBe(text);
    expect(error.mock.calls.length > 0).toBe(level === 'error');
    expect(logs.some((l) => l.includes(aside[0]))).toBe(true);
  });

  it('keeps an entry without a UID under a fresh one, and one of unknown status as it is', async () => {
    shell.textFiles.set(`${C}/save-goals-data.json`, JSON.stringify([{ title: 'no id', status: 'someday' }]));
    await native.loadGoalsFromCache();
    const [entry] = [...get(shared.goals).list.entries()];
    expect(entry[0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(entry[1]).toEqual({ UID: entry[0], title: 'no id', status: 'someday' });
    expect([...shell.textFiles.keys()]).toHaveLength(1);
  });

  it.each([
    ['not UTF-8 text', 'file is not valid UTF-8 text: save-goals-data.json'],
    ['a folder', 'cannot read save-goals-data.json: Is a directory (os error 21)'],
  ])('a goals file that is %s is never overwritten, and new goals are refused with the reason', async (_name, failure) => {
    const path = `${C}/save-goals-data.json`;
    shell.textFiles.set(path, '[]');
    vi.spyOn(shell.textFiles, 'get').mockImplementationOnce(() => {
      throw failure;
    });
    await native.loadGoalsFromCache();
    const { loaded, unsavable } = get(shared.goals);
    expect(loaded).toBe(false);
    expect(unsavable).toBe(`Goals cannot be saved until ${path} is fixed or removed: ${failure}`);
    expect(logs).toContain(unsavable);
    expect(() => shared.addGoals([{ title: 'Run' }])).toThrow(unsavable);
    expect(get(shared.goals).list.size).toBe(0);
  });
});

describe('numbered lists', () => {
  it.each([
    [[], ''],
    [['x'], '1. x'],
    [['a', 'b'], '1. a\n\n\n2. b'],
    [['a\n'], '1. a'],
  ])('%j gives %j', (items, text) => {
    expect(native.createdNumberedList(items)).toBe(text);
  });
});
