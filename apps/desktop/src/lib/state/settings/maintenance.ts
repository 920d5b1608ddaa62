// The settings pane's maintenance actions on the local data: the legacy
// file, the push to the maker's service, the search index, backups and the
// database table. Failures are logged as errors (which shows a toast); the
// two actions that overwrite data ask first, and so does a restore that
// would remove stored meetings the backup does not hold, or replace stored
// meetings the load could not bring in. A restore, a migration and
// "Refresh Database" leave search holding exactly the stored meetings.
import { get } from 'svelte/store';
import {
  errorText,
  getHandler,
  saveTranscriptsAsMemories,
  transcripts,
  user,
  userAuthToken,
  type Transcript,
} from '@ostrel/sharedlib';
import {
  loadFromDB,
  migrateLegacyStorage,
  openBackupFile,
  refusedMeetingsMessage,
  reindexTranscripts,
  saveBackupFile,
  saveTranscriptsToDB,
  storedMeetingsNotLoaded,
  unloadedRowsRefusal,
} from '@ostrel/nativelib';

/** How long after the click a re-index starts. */
export const REINDEX_DELAY_MS = 100;
/** Transcripts sent by one push. */
export const PUSH_LIMIT = 5;

const storeList = (): Transcript[] => [...get(transcripts).list.values()];

async function ask(title: string, message: string, okLabel: string): Promise<boolean> {
  return getHandler().confirm(message, { title, kind: 'warning', okLabel, cancelLabel: 'Cancel' });
}

/** Shows a message without waiting for it to be closed. */
function tell(message: string, title: string, kind: 'info' | 'warning'): void {
  getHandler()
    .message(message, { title, kind })
    .catch((e) => console.error('Could not show a message:', errorText(e)));
}

/** What the service answered, as the log may carry it: counts, never the transcripts. */
function describeAnswer(answer: unknown): string {
  if (Array.isArray(answer)) return `${answer.length} stored`;
  if (answer === null || answer === undefined) return 'no content';
  return typeof answer;
}

export async function migrateFromLegacyStorage(): Promise<void> {
  // Stored rows the load left out would go with the table: nothing to ask then.
  const notLoaded = storedMeetingsNotLoaded();
  if (notLoaded > 0) {
    console.error('Migration failed: ' + unloadedRowsRefusal(notLoaded));
    return;
  }
  try {
    const go = await ask(
      'Migrate from legacy storage?',
      'This will overwrite your current data. Are you sure?',
      'Migrate',
    );
    if (!go) return;
    await migrateLegacyStorage();
  } catch (e) {
    console.error('Migration failed:', errorText(e));
  }
}

export async function pushToCloud(): Promise<void> {
  try {
    const go = await ask(
      'Push to cloud',
      'This will overwite your cloud data with your local data. Are you sure?',
      'Start',
    );
    if (!go) return;
  } catch (e) {
    console.error('Push to cloud failed:', errorText(e));
    return;
  }
  try {
    await loadFromDB(true);
    const first = storeList().slice(0, PUSH_LIMIT);
    console.log('Loaded from local db: ' + first.length + ' items');
    const answer = await saveTranscriptsAsMemories(get(user), first, get(userAuthToken));
    console.log('memories: ' + describeAnswer(answer));
    tell('[test] Push to Ostrel Cloud completed', 'Push to cloud', 'info');
  } catch (e) {
    tell('Push was unsuccessful. Please try again. Error: ' + errorText(e), 'Push to cloud', 'warning');
    console.error('Push to cloud failed:', errorText(e));
  }
}

/**
 * Sends every transcript of the store to the search index, starting 100 ms
 * from now, in runs of a few MB one after another; `busy` is told when it
 * starts and when it has ended, whether or not it worked. A call while one
 * waits to start is part of that one.
 */
// The button turns busy only when the re-index starts: clicks before then join it.
let reindexPending = false;

export function refreshSearchResults(busy: (running: boolean) => void): void {
  if (reindexPending) return;
  reindexPending = true;
  setTimeout(async () => {
    reindexPending = false;
    busy(true);
    try {
      await reindexTranscripts(storeList());
    } catch (e) {
      console.error('Could not refresh the search results:', errorText(e));
    } finally {
      busy(false);
    }
  }, REINDEX_DELAY_MS);
}

export async function saveBackup(): Promise<void> {
  try {
    await saveBackupFile();
  } catch (e) {
    console.error('Could not save the backup:', errorText(e));
  }
}

const meetings = (n: number) => (n === 1 ? '1 meeting' : `${n} meetings`);

/**
 * The question before a restore that would remove `removed` stored meetings
 * the backup does not hold, or replace stored meetings that could not be
 * loaded.
 */
export function restoreQuestion(restoring: number, stored: number, notLoaded = 0, removed = 0): string {
  const held = restoring === 0 ? 'no meetings' : meetings(restoring);
  const unread = notLoaded === 0 ? '' : `, ${notLoaded} of which could not be loaded`;
  const removes = removed > 0 ? `: ${meetings(removed)} will be removed` : '';
  const lost =
    notLoaded === 0
      ? ''
      : ` ${notLoaded === 1 ? 'The one' : `The ${notLoaded}`} that could not be loaded will be gone.`;
  return (
    `The backup holds ${held} that can be restored, and ${stored} ${stored === 1 ? 'is' : 'are'} stored now${unread}. ` +
    `Restoring replaces them all${removes}.${lost}`
  );
}

const confirmRestore = (restoring: number, stored: number, notLoaded: number, removed: number) =>
  ask('Restore from backup?', restoreQuestion(restoring, stored, notLoaded, removed), 'Restore');

/**
 * Restores from a chosen file; search then holds exactly the restored
 * meetings, and `busy` is told while it is brought up to date. Asks before
 * it would remove stored meetings the backup does not hold, or replace
 * stored ones that could not be loaded; names the meetings left out for
 * their size.
 */
export async function restoreBackup(busy: (running: boolean) => void): Promise<void> {
  // After a failed load nobody knows what is stored: nothing to ask about.
  if (storedMeetingsNotLoaded() === Infinity) {
    console.error('Could not restore the backup: ' + unloadedRowsRefusal(Infinity));
    return;
  }
  let outcome: Awaited<ReturnType<typeof openBackupFile>>;
  try {
    outcome = await openBackupFile(confirmRestore, busy);
  } catch (e) {
    console.error('Could not restore the backup:', errorText(e));
    return;
  }
  if (outcome.cancelled) {
    console.log('Restore cancelled; nothing was changed');
    return;
  }
  if (outcome.refused.length > 0) console.error(refusedMeetingsMessage(outcome.refused));
}

/**
 * Rewrites the table from the store, and search with it; a failure keeps
 * the old rows (and is logged by the write), and a meeting too large to
 * write keeps its stored row and is named.
 */
export async function refreshDatabase(): Promise<void> {
  try {
    await saveTranscriptsToDB(storeList(), true);
  } catch (e) {
    console.error('Could not refresh the database:', errorText(e));
  }
}
