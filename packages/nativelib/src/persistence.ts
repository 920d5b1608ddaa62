// Transcripts on disk: the table in `mydata.db`, the JSON list files
// (`save-data.json`, backups), the goals file and the search index.
import { get } from 'svelte/store';
import type { Goal } from '@ostrel/common';
import {
  errorText,
  goals,
  isNoSuchTableError,
  MediaFile,
  transcripts,
  transcriptsView,
  type ExecuteResult,
  type Transcript,
} from '@ostrel/sharedlib';
import { getDateStrLocal, getTimeStrLocal } from '@ostrel/toolslib';
import { invoke } from './bridge';
import { getAppCacheDir, getWaveDir } from './directories';
import { forgetImportedFile } from './file-access';
import { deleteRecordingFiles } from './files';
import { pacer } from './pace';
import { bringIndexInLine, emptyTranscriptDocument, indexTranscripts } from './search-index';
import { dialogService, fsService } from './services';
import { shellSqlDriver } from './sql-driver';
import { clearLeftover, leftovers, TableReplacement } from './table-replacement';
import { readTextParts, writeTextParts } from './text-files';
import {
  listPieces,
  recordPieces,
  refusedMeetingsMessage,
  refusedName,
  stageTranscriptList,
  type RefusedMeeting,
} from './transcript-list-file';
import {
  MEETING_ROW_LIMIT_TEXT,
  meetingRow,
  openDatabaseModels,
  type TranscriptDatabaseModels,
  type TranscriptRow,
} from './transcript-table';

export const LEGACY_FILE = 'save-data.json';
export const GOALS_FILE = 'save-goals-data.json';

let models: Promise<TranscriptDatabaseModels> | undefined;

/** The table model; the connection is made once and kept (a failed one is tried again next time). */
export function getDatabaseModels(): Promise<TranscriptDatabaseModels> {
  if (!models) {
    models = openDatabaseModels(shellSqlDriver);
    models.catch(() => (models = undefined));
  }
  return models;
}

async function cacheFile(name: string): Promise<string> {
  return `${await getAppCacheDir()}/${name}`;
}

/**
 * Rows per select of the load. The SQL service caps one answer at some tens
 * of MiB and a long meeting's row is a few hundred KB, so a page stays well
 * under it; a page that is still refused is read in smaller ones.
 */
export const LOAD_PAGE_ROWS = 50;

/**
 * Stored rows the last load could not bring into the store: they are still
 * on disk, so the table must not be rewritten from the store. Infinity when
 * the load failed as a whole.
 */
let rowsNotLoaded = 0;

type TranscriptTable = TranscriptDatabaseModels['transcriptModel'];

/** Every readable row, page by page; a row the service cannot answer is stepped over and counted. */
async function readTable(model: TranscriptTable): Promise<{ loaded: Transcript[]; left: number }> {
  const loaded: Transcript[] = [];
  let left = 0;
  let after: number | null = 0;
  let limit = LOAD_PAGE_ROWS;
  while (after !== null) {
    let page: Awaited<ReturnType<TranscriptTable['findPageObj']>>;
    try {
      page = await model.findPageObj(after, limit);
    } catch (e) {
      if (isNoSuchTableError(e)) throw e;
      if (limit > 1) {
        limit = Math.max(1, Math.floor(limit / 2));
        continue;
      }
      // One row the service will not answer (too large to cross): it stays where it is.
      const position = await model.positionAfter(after);
      if (position === null) break;
      console.error(`Skipping stored transcript at position ${position}: ${errorText(e)}`);
      left++;
      after = position;
      continue;
    }
    loaded.push(...page.transcripts);
    left += page.unreadable;
    after = page.next;
    limit = Math.min(LOAD_PAGE_ROWS, limit * 2);
  }
  return { loaded, left };
}

/**
 * Loads the rows into the transcript store page by page (creating the table
 * on a first start) and sets `loaded`. Rows that cannot be loaded stay in the
 * table as they are; the user is told. Autosave is turned on even then, and
 * after a failed load: each save writes its own row by id, so it never
 * touches a row it did not load.
 */
export async function loadFromDB(_force = false): Promise<void> {
  console.log('Loading database models');
  let read: { loaded: Transcript[]; left: number };
  try {
    const { transcriptModel } = await getDatabaseModels();
    console.log('Loading transcripts from DB');
    try {
      read = await readTable(transcriptModel);
    } catch (e) {
      if (!isNoSuchTableError(e)) throw e;
      console.log('Syncing transcripts to database');
      // Created only where missing, never dropped: another load or a save of
      // the same start may have made and filled it since the read above.
      await transcriptModel.sync({ force: false });
      read = await readTable(transcriptModel);
    }
  } catch (e) {
    console.error('Loading transcripts failed:', errorText(e));
    rowsNotLoaded = Infinity;
    transcriptsView.update((v) => ({ ...v, loaded: true }));
    throw new Error('Could not find transcripts from DB; stored meetings stay on disk, new ones are still saved');
  }
  rowsNotLoaded = read.left;
  const waveDir = await getWaveDir();
  const list = new Map<string, Transcript>();
  for (const t of read.loaded) {
    const file = new MediaFile((t.file as unknown as { originalPath: string }).originalPath, waveDir);
    list.set(file.path, { ...t, file });
  }
  transcripts.replaceList(list);
  transcriptsView.update((v) => ({ ...v, loaded: true }));
  if (read.left > 0) {
    const what = read.left === 1 ? '1 stored meeting' : `${read.left} stored meetings`;
    const stay =
      read.left === 1
        ? 'it stays on disk until a restore replaces it'
        : 'they stay on disk until a restore replaces them';
    console.error(`${what} could not be loaded; ${stay}; ${read.loaded.length} loaded`);
  }
}

/** Stored rows the last load left out (Infinity after a failed load). */
export function storedMeetingsNotLoaded(): number {
  return rowsNotLoaded;
}

/** Why a whole-table replacement is refused while rows are left out; fits a toast after its action's words. */
export function unloadedRowsRefusal(count: number): string {
  const what =
    count === Infinity ? 'the stored meetings' : count === 1 ? '1 stored meeting' : `${count} stored meetings`;
  return `it would lose ${what} that could not be loaded`;
}

// Whole-table replacements share one staging table, and with the writes of
// save-data.json they make the library's second copy: they run one at a time.
let replacing: Promise<unknown> = Promise.resolve();
function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  const run = replacing.then(work, work);
  replacing = run.catch(() => {});
  return run;
}

const storeList = (): Transcript[] => [...get(transcripts).list.values()];

/**
 * What follows a swap of the whole table: save-data.json rewritten (when
 * `copy` is given), the search index brought in line with `meetings` (the
 * new library's, asked for once the copy is written, so a meeting recorded
 * meanwhile stays found), and only then the old rows cleared, so that a
 * crash anywhere before leaves the replaced table to say the work is not
 * done. A failure is logged and answered as false; the next start tries again.
 */
async function finishReplacement(
  meetings: () => Transcript[],
  copy: Iterable<string> | AsyncIterable<string> | null,
  clearReplaced: () => Promise<void>,
): Promise<boolean> {
  if (copy) {
    try {
      await writeTextParts(await cacheFile(LEGACY_FILE), copy);
    } catch (e) {
      console.error(`The meetings are replaced, but ${LEGACY_FILE} was not rewritten: ${errorText(e)}; the next start does it`);
      return false;
    }
  }
  try {
    await bringIndexInLine(meetings());
  } catch (e) {
    console.error(`The meetings are replaced, but search was not brought up to date: ${errorText(e)}; the next start does it`);
    return false;
  }
  await clearReplaced();
  return true;
}

/** A whole-table rewrite: how it went, and the meetings kept as stored for their size. */
interface Rewrite {
  replacement: TableReplacement<TranscriptRow>;
  refused: RefusedMeeting[];
}

/**
 * Replaces the whole table with the list, in parts and all or nothing: the
 * old rows stay unless all of it works. A meeting over the limit is not
 * written; its stored row is kept as it is. The index then follows the list.
 */
async function rewriteTable(list: Transcript[]): Promise<Rewrite> {
  const { transcriptModel } = await getDatabaseModels();
  const replacement = await TableReplacement.begin(transcriptModel.model);
  const refused: RefusedMeeting[] = [];
  const pause = pacer();
  try {
    for (const [i, t] of list.entries()) {
      const { row, bytes, fits } = meetingRow(t);
      if (fits) await replacement.add(row, bytes);
      else {
        refused.push({ name: refusedName(i + 1, t.name, t.id), bytes });
        await replacement.keepStored(row.id);
      }
      await pause();
    }
    await replacement.commit();
  } catch (e) {
    await replacement.abandon();
    throw e;
  }
  await finishReplacement(() => list, null, () => replacement.clearReplaced());
  return { replacement, refused };
}

/**
 * Writes the list to the table. With `force` the table is rewritten as a
 * whole (an empty list empties it), unless the last load left rows on disk;
 * a failure or refusal is logged and leaves it as it was. A meeting over the
 * limit keeps its stored row, and is named.
 */
export async function saveTranscriptsToDB(list: Transcript[], force = false): Promise<ExecuteResult | undefined> {
  return force ? oneAtATime(() => rewriteWhole(list)) : insertTranscripts(list);
}

async function rewriteWhole(list: Transcript[]): Promise<ExecuteResult | undefined> {
  console.log('Syncing transcripts to database');
  if (rowsNotLoaded > 0) {
    console.error('The database was not rewritten: stored meetings that could not be loaded would be lost');
    return undefined;
  }
  let rewrite: Rewrite;
  try {
    rewrite = await rewriteTable(list);
  } catch (e) {
    console.error('Could not rewrite the transcripts table:', errorText(e));
    return undefined;
  }
  if (rewrite.refused.length > 0) console.error(refusedMeetingsMessage(rewrite.refused, 'the database', 'rewritten'));
  return { rowsAffected: rewrite.replacement.count, lastInsertId: rewrite.replacement.lastInsertId };
}

async function insertTranscripts(list: Transcript[]): Promise<ExecuteResult | undefined> {
  console.log('Syncing transcripts to database');
  const { transcriptModel } = await getDatabaseModels();
  await transcriptModel.sync({ force: false });
  try {
    return await transcriptModel.bulkCreateItems(list);
  } catch (e) {
    console.error('Could not insert transcripts:', errorText(e));
    return undefined;
  }
}

/**
 * Settles what a replacement of the table cut short left behind: a
 * swapped-in library stays and the old rows go; rows staged but never
 * swapped in go. Either way save-data.json is rewritten from the table and
 * the search index brought in line with it, before the leftovers are
 * cleared. Answers what it found.
 */
export function settleCutReplacement(): Promise<'nothing' | 'settled' | 'left'> {
  return oneAtATime(async () => {
    const { transcriptModel } = await getDatabaseModels();
    const left = await leftovers(transcriptModel.model);
    if (!left.staging && !left.replaced) return 'nothing';
    // After a failed load the table's meetings are unknown: nothing is rewritten from them.
    if (rowsNotLoaded === Infinity) return 'left';
    const list = storeList();
    const what = left.replaced ? 'was finished' : 'was undone';
    console.warn(`A replacement of the meetings cut short ${what}; ${LEGACY_FILE} and search now hold the ${list.length} stored`);
    const done = await finishReplacement(storeList, recordPieces(list), async () => {
      if (left.staging) await clearLeftover(left.staging);
      if (left.replaced) await clearLeftover(left.replaced);
    });
    return done ? 'settled' : 'left';
  });
}

export async function upsertTranscripts(list: Transcript[]): Promise<void> {
  const { transcriptModel } = await getDatabaseModels();
  await Promise.all(list.map((t) => transcriptModel.upsertItem(t)));
  console.log('Updated transcripts', list.length);
}

/**
 * Indexes and upserts the records (copies; one without an id gets one).
 * The rows are written even when indexing fails; the call then fails.
 */
export async function saveTranscriptsLocal(list: Transcript[]): Promise<void> {
  const copies = list.map((t) => ({ ...t, id: t.id || crypto.randomUUID() }));
  const [indexed] = await Promise.allSettled([indexTranscripts(copies), upsertTranscripts(copies)]);
  if (indexed.status === 'rejected') throw indexed.reason;
}

/**
 * Removes a recording's records but none of its files: its row (when `id`
 * is given) and its search entry (replaced by an empty document under the
 * same key, as the index only replaces). Each step runs whatever the other
 * does; answers the failures, each logged as an error.
 */
export async function forgetTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]> {
  const failures: string[] = [];
  const attempt = async (what: string, step: () => Promise<unknown>) => {
    try {
      await step();
    } catch (e) {
      const failure = `Could not delete ${what} of ${file.path}: ${errorText(e)}`;
      console.error(failure);
      failures.push(failure);
    }
  };
  if (id) {
    await attempt('the stored transcript', async () => (await getDatabaseModels()).transcriptModel.destroyItem(id));
  }
  await attempt('the search entry', () => invoke<string>('add_transcripts', { documents: [emptyTranscriptDocument(file.path)] }));
  return failures;
}

/**
 * Removes what lasts of a recording: its records, then its files, and the
 * app's access to a file the user brought in. Every step runs whatever the
 * others do; answers the failures, each logged as an error.
 */
export async function deleteTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]> {
  const failures = await forgetTranscriptLocal(file, id);
  failures.push(...(await deleteRecordingFiles(file)), ...(await forgetImportedFile(file)));
  if (failures.length === 0) console.log('Deleted recording', file.path);
  return failures;
}

export async function saveToDisk(value: unknown, path: string): Promise<void> {
  console.log('Performing save... ' + path);
  await fsService.writeTextFile(path, JSON.stringify(value));
}

/** Writes a list of records as JSON, a part at a time: a large library never crosses in one call. */
export async function saveListToDisk(list: Iterable<unknown>, path: string): Promise<void> {
  console.log('Performing save... ' + path);
  await writeTextParts(path, recordPieces(list));
}

/** Writes the list to `save-data.json`, after any replacement under way (which writes it too). */
export function saveTranscriptsFile(list: Transcript[]): Promise<void> {
  return oneAtATime(() => writeLegacyFile(list));
}

async function writeLegacyFile(list: Transcript[]): Promise<void> {
  await saveListToDisk(list, await cacheFile(LEGACY_FILE));
}

export async function saveGoals(list: Goal[]): Promise<void> {
  await saveToDisk(list, await cacheFile(GOALS_FILE));
}

const isMissingFile = (e: unknown) => errorText(e).includes('(os error 2)');

/** "save-goals-data.json.2025-03-01T09-05-00-000Z.aside": beside the file, never overwritten by a save. */
export function asideFileName(path: string, now = new Date()): string {
  return `${path}.${now.toISOString().replace(/[:.]/g, '-')}.aside`;
}

/**
 * The goals of the file's text keyed by `UID`: an entry without one gets a
 * fresh one; of entries repeating a UID the later one is kept. `dropped`
 * counts entries that are not records or were replaced.
 */
export function readGoalsList(text: string): { list: Map<string, Goal>; dropped: number } {
  const parsed = JSON.parse(text) as unknown;
  if (!Array.isArray(parsed)) throw new Error('the goals file does not hold a list');
  const list = new Map<string, Goal>();
  let dropped = 0;
  for (const entry of parsed as unknown[]) {
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) {
      dropped++;
      continue;
    }
    const goal = { ...(entry as Goal) };
    if (typeof goal.UID !== 'string' || goal.UID === '') goal.UID = crypto.randomUUID();
    if (list.has(goal.UID)) dropped++;
    list.set(goal.UID, goal);
  }
  return { list, dropped };
}

/** The goals file is kept as it is: nothing is saved over it, and new goals are refused with the reason. */
function refuseGoals(path: string, reason: string): void {
  const unsavable = `Goals cannot be saved until ${path} is fixed or removed: ${reason}`;
  console.error(unsavable);
  goals.update((g) => ({ ...g, unsavable }));
}

/**
 * Fills the goals store from the cache file and sets `loaded`, after which
 * every change is written back. Only a missing file starts empty as it is.
 * A file that does not read as a goals list is first copied aside, so the
 * next save cannot destroy it; when even that fails, `loaded` stays false,
 * this run never writes the file, and `unsavable` tells why.
 */
export async function loadGoalsFromCache(): Promise<void> {
  const path = await cacheFile(GOALS_FILE);
  let text: string;
  try {
    text = await fsService.readTextFile(path);
  } catch (e) {
    if (isMissingFile(e)) {
      console.log('No available cache for goals');
      goals.update((g) => ({ ...g, loaded: true }));
    } else {
      refuseGoals(path, errorText(e));
    }
    return;
  }
  let read: ReturnType<typeof readGoalsList> | undefined;
  let failure = '';
  try {
    read = readGoalsList(text);
  } catch (e) {
    failure = errorText(e);
  }
  if (!read || read.dropped > 0) {
    const aside = asideFileName(path);
    try {
      await fsService.writeTextFile(aside, text);
    } catch (e) {
      refuseGoals(path, `${failure || 'some entries are not goals'}, and it could not be set aside: ${errorText(e)}`);
      return;
    }
    if (read) console.warn(`${read.dropped} entries of the goals file were left out; the file was kept as ${aside}`);
    else console.error(`The goals file could not be read (${failure}); it was kept as ${aside}`);
  }
  const list = read?.list ?? new Map<string, Goal>();
  goals.update((g) => ({ ...g, list, loaded: true }));
}

/** What a restore did: how many meetings it wrote, which it left out for their size, or that it was called off. */
export interface RestoreOutcome {
  restored: number;
  refused: RefusedMeeting[];
  cancelled: boolean;
}

/**
 * Asked before a restore that would remove stored meetings the backup does
 * not hold (by id; `removed` of the `stored`), or replace stored rows the
 * last load left out; false calls it off.
 */
export type ConfirmRemoval = (restoring: number, stored: number, notLoaded: number, removed: number) => Promise<boolean>;

/** How a restore goes on: who is asked, and who hears that search is being brought up to date. */
export interface RestoreOptions {
  confirmRemoval?: ConfirmRemoval;
  indexing?: (running: boolean) => void;
}

async function storedCount(model: TranscriptDatabaseModels['transcriptModel']['model']): Promise<number> {
  try {
    return await model.count();
  } catch (e) {
    if (errorText(e).includes('no such table')) return 0;
    throw e;
  }
}

/**
 * Replaces the table with the list in a JSON file, reloads the store,
 * rewrites `save-data.json` with the meetings restored and leaves search
 * holding exactly them. A meeting whose row would be over the limit is left
 * out (the outcome names it). Nothing changes when the file cannot be read,
 * is not a valid list, the table cannot be rewritten, or `confirmRemoval`
 * says no. Rows the last load left out go only when `confirmRemoval` is
 * asked and says yes.
 */
export function loadTranscriptsFromFile(
  path: string,
  confirmRemoval?: ConfirmRemoval,
  indexing?: (running: boolean) => void,
): Promise<RestoreOutcome> {
  return oneAtATime(() => restoreFromFile(path, { confirmRemoval, indexing }));
}

// `index` false leaves search, and the replaced rows that say it is due, to
// a replacement that follows at once.
async function restoreFromFile(
  path: string,
  { confirmRemoval, indexing, index = true }: RestoreOptions & { index?: boolean },
): Promise<RestoreOutcome> {
  if (rowsNotLoaded === Infinity || (rowsNotLoaded > 0 && !confirmRemoval)) {
    throw new Error(unloadedRowsRefusal(rowsNotLoaded));
  }
  const notLoaded = rowsNotLoaded;
  const { transcriptModel } = await getDatabaseModels();
  const replacement = await TableReplacement.begin(transcriptModel.model);
  let texts: string[];
  let refused: RefusedMeeting[];
  try {
    ({ texts, refused } = await stageTranscriptList(path, (row, bytes) => replacement.add(row, bytes)));
    if (refused.length > 0) {
      const sizes = refused.map((r) => `${r.name} (${(r.bytes / 1048576).toFixed(1)} MiB)`).join(', ');
      console.warn(`Left out of the restore, each over ${MEETING_ROW_LIMIT_TEXT}: ${sizes}`);
    }
    // The legacy file is rewritten below: what it alone may hold is kept aside first.
    if (refused.length > 0 && path === (await cacheFile(LEGACY_FILE))) {
      const aside = asideFileName(path);
      await writeTextParts(aside, readTextParts(path));
      console.warn(`${LEGACY_FILE} was kept as ${aside}: it holds meetings too large to load`);
    }
    if (confirmRemoval) {
      const removed = await replacement.removesFromTarget();
      if (removed > 0 || notLoaded > 0) {
        const stored = await storedCount(transcriptModel.model);
        if (!(await confirmRemoval(replacement.count, stored, notLoaded, removed))) {
          await replacement.abandon();
          return { restored: 0, refused, cancelled: true };
        }
      }
    }
    console.log('Syncing transcripts to database');
    await replacement.commit();
  } catch (e) {
    await replacement.abandon();
    throw e;
  }
  // The new rows are in place; if the reload fails, the next start finishes from the table.
  await loadFromDB();
  const copy = listPieces(texts);
  if (!index) await writeTextParts(await cacheFile(LEGACY_FILE), copy);
  else {
    indexing?.(true);
    try {
      await finishReplacement(storeList, copy, () => replacement.clearReplaced());
    } finally {
      indexing?.(false);
    }
  }
  return { restored: replacement.count, refused, cancelled: false };
}

/**
 * Loads the legacy list `save-data.json` into the table and the store. A
 * missing file loads nothing and turns autosave on. A file that cannot be
 * read, or holds no valid list, fails the call and stays as it is: it may be
 * the only copy of what it holds.
 */
export async function loadFromCache(): Promise<void> {
  await oneAtATime(() => restoreFromLegacyFile());
}

/** Answers whether the file was there and replaced the table. */
async function restoreFromLegacyFile(options?: { index?: boolean }): Promise<boolean> {
  const dir = await getAppCacheDir();
  console.log('cacheDir: ' + dir);
  const path = `${dir}/${LEGACY_FILE}`;
  if (!(await fsService.exists(path))) {
    console.log('No available cache', `(no ${LEGACY_FILE})`);
    transcriptsView.update((v) => ({ ...v, loaded: true }));
    return false;
  }
  let outcome: RestoreOutcome;
  try {
    outcome = await restoreFromFile(path, options ?? {});
  } catch (e) {
    throw new Error(`Could not load ${LEGACY_FILE}; it was left unchanged: ${errorText(e)}`);
  }
  if (outcome.refused.length > 0) {
    console.error(refusedMeetingsMessage(outcome.refused, `a copy of ${LEGACY_FILE}`, 'loaded'));
  }
  return true;
}

/**
 * "Migrate from legacy storage", all of it one change: `save-data.json`
 * into the table and the store, the store's meetings written to the table
 * and search, then to `save-data.json`. No restore or rewrite can come in
 * between. Answers what was written to the table, or nothing when it was not.
 */
export function migrateLegacyStorage(): Promise<ExecuteResult | undefined> {
  return oneAtATime(async () => {
    // The rewrite below brings search in line with the same meetings.
    await restoreFromLegacyFile({ index: false });
    const list = storeList();
    console.log('Loaded from legacy storage: ' + list.length + ' items');
    const written = await rewriteWhole(list);
    if (!written) {
      console.error('Migration stopped: the database could not be written');
      return undefined;
    }
    console.log('Saved to database: ' + written.rowsAffected + ' items');
    await writeLegacyFile(list);
    return written;
  });
}

/** "2025_03_01_09_05_backup.json" for 09:05 on 1 March 2025, local time. */
export function backupFileName(now = new Date()): string {
  return `${getDateStrLocal(now).replace(/-/g, '_')}_${getTimeStrLocal(now).replace(/:/g, '_')}_backup.json`;
}

export async function saveBackupFile(): Promise<void> {
  const path = await dialogService.save({
    title: 'Save backup file',
    defaultPath: backupFileName(),
    filters: [{ name: 'NoteLoom backup', extensions: ['json'] }],
  });
  if (!path) throw new Error('Could not select file');
  await saveListToDisk([...get(transcripts).list.values()], path);
}

export async function openBackupFile(
  confirmRemoval?: ConfirmRemoval,
  indexing?: (running: boolean) => void,
): Promise<RestoreOutcome> {
  const path = await dialogService.open({ filters: [{ name: 'NoteLoom Backup', extensions: ['json'] }] });
  if (!path) throw new Error('Could not open file');
  return loadTranscriptsFromFile(path, confirmRemoval, indexing);
}
