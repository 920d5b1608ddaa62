// Lists of transcripts in JSON files (backups, `save-data.json`), read and
// written a part at a time: a file of any size is checked and staged a
// meeting at a time, and never crosses to or from the shell in one call.
import { errorText, type Transcript } from '@ostrel/sharedlib';
import { JsonListSplitter, ListTextError, opensList } from './json-list';
import { pacer } from './pace';
import { readTextParts } from './text-files';
import {
  MEETING_ROW_LIMIT_BYTES,
  MEETING_ROW_LIMIT_TEXT,
  meetingRow,
  shortName,
  type TranscriptRow,
} from './transcript-table';

export const NOT_A_LIST = 'The file does not hold a list of transcripts';
export const CUT_SHORT = 'the file is cut short; nothing was changed';
// A file that is not a list is parsed whole to say why; only while it is small.
const NOT_A_LIST_PARSE_CHARS = 1 << 20;

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** Checks one record of a list read from a file (1-based `position`); `ids` collects the ids seen. */
export function checkTranscript(item: unknown, position: number, ids: Set<string>): Transcript {
  const t = item as Partial<Transcript> | null;
  const where = `Transcript ${position}`;
  if (typeof t !== 'object' || t === null || Array.isArray(t)) throw new Error(`${where} is not a record`);
  if (typeof t.id !== 'string' || t.id === '') throw new Error(`${where} has no id`);
  const path = (t.file as { originalPath?: unknown } | undefined)?.originalPath;
  if (typeof path !== 'string' || !path.startsWith('/')) {
    throw new Error(`${where} (${t.id}) has no absolute recording path`);
  }
  // A row whose lines are not lists would never load back.
  for (const lines of [t.rawOutput, t.editedOutput]) {
    if (lines !== undefined && lines !== null && !Array.isArray(lines))
      throw new Error(`${where} (${t.id}) has lines that are not a list`);
  }
  if (ids.has(t.id)) throw new Error(`${where} repeats the id ${t.id}`);
  ids.add(t.id);
  return t as Transcript;
}

/** A meeting of the file left out for its size. */
export interface RefusedMeeting {
  name: string;
  bytes: number;
}

export interface StagedList {
  /** The JSON text of each staged meeting, as the file holds it. */
  texts: string[];
  refused: RefusedMeeting[];
}

// The name a refused meeting goes by: its own, else its id, else its place.
export const refusedName = (position: number, name?: unknown, id?: unknown) =>
  typeof name === 'string' && name !== '' ? name : typeof id === 'string' && id !== '' ? id : `meeting ${position}`;

/**
 * Reads the JSON list in the file a part at a time, checks each meeting and
 * hands its row to `stage`. A meeting whose row would be over the limit is
 * left out and named; it is not even parsed when its text alone is far
 * over. Fails, having staged part of the list, on a file that is not a whole
 * list of valid meetings.
 */
export async function stageTranscriptList(
  path: string,
  stage: (row: TranscriptRow, bytes: number) => Promise<void>,
): Promise<StagedList> {
  const parts = readTextParts(path);
  const first = await parts.next();
  const head = first.done ? '' : first.value;
  if (!opensList(head)) {
    // Not a list: the whole text says whether it is JSON at all.
    if (!first.done && !(await parts.next()).done) throw new Error(NOT_A_LIST);
    if (head.length <= NOT_A_LIST_PARSE_CHARS) {
      try {
        JSON.parse(head);
      } catch (e) {
        throw new Error(`${baseName(path)} is not JSON: ${errorText(e)}`);
      }
    }
    throw new Error(NOT_A_LIST);
  }

  // The text of a meeting is its row's texts and a little more; past twice
  // the limit there is no need to parse it to know.
  const splitter = new JsonListSplitter(2 * MEETING_ROW_LIMIT_BYTES);
  const staged: StagedList = { texts: [], refused: [] };
  const ids = new Set<string>();
  const pause = pacer();
  let position = 0;
  const take = async (chunk: string) => {
    for (const item of splitter.push(chunk)) {
      position++;
      await pause();
      if (item.text === undefined) {
        staged.refused.push({ name: refusedName(position, item.name, item.id), bytes: item.bytes });
        continue;
      }
      let value: unknown;
      try {
        value = JSON.parse(item.text);
      } catch (e) {
        throw new Error(`${baseName(path)} is not JSON: ${errorText(e)} (transcript ${position})`);
      }
      const t = checkTranscript(value, position, ids);
      await pause();
      const { row, bytes, fits } = meetingRow(t);
      if (!fits) {
        staged.refused.push({ name: refusedName(position, t.name, t.id), bytes });
        continue;
      }
      await stage(row, bytes);
      staged.texts.push(item.text);
    }
  };
  try {
    await take(head);
    for await (const chunk of parts) await take(chunk);
    splitter.end();
  } catch (e) {
    if (!(e instanceof ListTextError)) throw e;
    throw new Error(e.cutShort ? CUT_SHORT : `${baseName(path)} is not JSON: ${e.message}`);
  }
  return staged;
}

/** The pieces of a JSON list's text made of items' texts. */
export function* listPieces(texts: Iterable<string>): Generator<string> {
  yield '[';
  let first = true;
  for (const text of texts) {
    if (!first) yield ',';
    first = false;
    yield text;
  }
  yield ']';
}

/** The pieces of the JSON text of a list of records, one record at a time, the page getting its turns. */
export async function* recordPieces(list: Iterable<unknown>): AsyncGenerator<string> {
  const pause = pacer();
  yield '[';
  let first = true;
  for (const record of list) {
    await pause();
    const text = JSON.stringify(record);
    yield first ? text : ',' + text;
    first = false;
  }
  yield ']';
}

const TOAST_CHARS = 100;

// The quoted names that fit `room` characters: all of them, or the first
// few and how many more, or the first one cut short.
function fitNames(names: string[], room: number): string {
  const quoted = names.map((name) => `"${name}"`);
  const all = quoted.join(', ');
  if (all.length <= room) return all;
  for (let shown = names.length - 1; shown >= 1; shown--) {
    const text = `${quoted.slice(0, shown).join(', ')} and ${names.length - shown} more`;
    if (text.length <= room) return text;
  }
  const more = names.length > 1 ? ` and ${names.length - 1} more` : '';
  return `"${shortName(names[0], Math.max(4, room - more.length - 2))}"${more}`;
}

/**
 * The one message naming the meetings a restore left out for their size,
 * within what a toast shows: which, that the rest was `done`, and where they
 * still are (`keeper`).
 */
export function refusedMeetingsMessage(refused: RefusedMeeting[], keeper = 'the backup', done = 'restored'): string {
  const head = `Over ${MEETING_ROW_LIMIT_TEXT}, not ${done}: `;
  const tail = ` (${keeper} keeps ${refused.length === 1 ? 'it' : 'them'}); the rest was ${done}`;
  return (
    head +
    fitNames(
      refused.map((r) => r.name),
      TOAST_CHARS - head.length - tail.length,
    ) +
    tail
  );
}
