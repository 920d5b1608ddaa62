// The table `transcript` in `mydata.db`: its columns, and the conversion
// between a `Transcript` and a row. Structured fields travel as JSON text.
import { DataTypes, SqlORM, type Model, type ModelAttributes, type SqlDriver } from '@ostrel/sql-orm';
import {
  errorText,
  NoSuchTableError,
  type DatabaseModels,
  type Transcript,
  type TranscriptModel,
} from '@ostrel/sharedlib';
import { pacer } from './pace';
import { rowTextBytes } from './table-replacement';

export const DATABASE = 'sqlite:' + 'mydata.db';
export const TRANSCRIPT_TABLE = 'transcript';

/**
 * The most one meeting's row may hold, in UTF-8 bytes of its texts: such a
 * row crosses in one call with room to spare under every cap on the way (a
 * message, an answer, the engine's longest value), so it always loads back.
 */
export const MEETING_ROW_LIMIT_BYTES = 32 << 20;
export const MEETING_ROW_LIMIT_TEXT = `${MEETING_ROW_LIMIT_BYTES >> 20} MiB`;

// Column order is the order of every insert.
export const TRANSCRIPT_COLUMNS: ModelAttributes = {
  id: { type: DataTypes.TEXT, primaryKey: true },
  file: { type: DataTypes.TEXT },
  rawOutput: { type: DataTypes.TEXT },
  editedOutput: { type: DataTypes.TEXT },
  name: { type: DataTypes.TEXT },
  status: { type: DataTypes.TEXT },
  duration: { type: DataTypes.REAL },
  meeting: { type: DataTypes.TEXT },
  eventId: { type: DataTypes.TEXT },
  fileExists: { type: DataTypes.BOOLEAN, allowNull: false },
  notionMeetingId: { type: DataTypes.TEXT },
  output: { type: DataTypes.TEXT },
};

export interface TranscriptRow extends Record<string, unknown> {
  id: string;
  file: string | null;
  rawOutput: string | null;
  editedOutput: string | null;
  name: string | null;
  status: string | null;
  duration: number | null;
  meeting: string | null;
  eventId: string | null;
  fileExists: boolean | string;
  notionMeetingId: string | null;
  output: string | null;
}

const jsonOrNull = (value: unknown) => (value === undefined || value === null ? null : JSON.stringify(value));
const orNull = <T>(value: T | undefined | null) => (value === undefined ? null : value);

/** The row of a transcript, keys in column order; a record without an id gets a new one. */
export function toRow(t: Transcript): TranscriptRow {
  return {
    id: t.id || crypto.randomUUID(),
    file: jsonOrNull(t.file),
    rawOutput: jsonOrNull(t.rawOutput),
    editedOutput: jsonOrNull(t.editedOutput),
    name: orNull(t.name),
    status: orNull(t.status),
    duration: orNull(t.duration),
    meeting: jsonOrNull(t.meeting),
    eventId: orNull(t.eventId),
    fileExists: t.fileExists ?? false,
    notionMeetingId: orNull(t.notionMeetingId),
    output: jsonOrNull(t.output),
  };
}

/** A meeting's row, its size, and whether it keeps to the limit every write of a row keeps to. */
export interface MeetingRow {
  row: TranscriptRow;
  bytes: number;
  fits: boolean;
}

/**
 * The one size check of every write of a meeting's row (autosave, restore,
 * "Refresh Database", migration): beyond the limit a row would not load
 * back, so none is written.
 */
export function meetingRow(t: Transcript): MeetingRow {
  const row = toRow(t);
  const bytes = rowTextBytes(row);
  return { row, bytes, fits: bytes <= MEETING_ROW_LIMIT_BYTES };
}

/** At most `room` characters of the name, cut with an ellipsis. */
export function shortName(name: string, room = 32): string {
  return name.length <= room ? name : `${name.slice(0, room - 1)}…`;
}

const nameOf = (t: Partial<Transcript>) => (typeof t.name === 'string' && t.name !== '' ? t.name : String(t.id));

/** The toast for a meeting the autosave refuses: what happened and what to do, within 100 characters. */
export function tooLargeToSave(t: Partial<Transcript>): string {
  return `"${shortName(nameOf(t))}" not saved: a meeting holds at most ${MEETING_ROW_LIMIT_TEXT}; shorten its text`;
}

const present = (text: unknown): text is string => typeof text === 'string' && text !== '';

/**
 * The transcript of a row. `file` comes back as its plain JSON record; the
 * load rebuilds the media file from it. Fails on a column that is not JSON.
 */
export function fromRow(row: Record<string, unknown>): Transcript {
  const t: Record<string, unknown> = { ...row };
  for (const key of ['file', 'meeting', 'output']) {
    if (present(row[key])) t[key] = JSON.parse(row[key]);
    else delete t[key];
  }
  for (const key of ['rawOutput', 'editedOutput']) t[key] = present(row[key]) ? JSON.parse(row[key]) : [];
  t.fileExists = row.fileExists === 'true';
  return t as unknown as Transcript;
}

/** Why a stored record cannot be loaded, or nothing when it can. */
export function unreadableReason(t: Partial<Transcript>): string | undefined {
  if (typeof t.id !== 'string' || t.id === '') return 'it has no id';
  const path = (t.file as { originalPath?: unknown } | undefined)?.originalPath;
  if (typeof path !== 'string' || !path.startsWith('/')) return 'it has no absolute recording path';
  if (!Array.isArray(t.rawOutput) || !Array.isArray(t.editedOutput)) return 'its lines are not lists';
  return undefined;
}

const summary = (t: Transcript) => ({ id: t.id, name: t.name, path: t.file?.path ?? t.file?.originalPath });

/**
 * Transcripts of stored rows; one unreadable row must not hide the others,
 * and it stays in the table. Rows of long meetings take a while to parse, so
 * the page gets its turns in between.
 */
async function readRows(rows: Record<string, unknown>[]): Promise<{ transcripts: Transcript[]; unreadable: number }> {
  const transcripts: Transcript[] = [];
  let unreadable = 0;
  const pause = pacer();
  for (const row of rows) {
    await pause();
    let reason: string | undefined;
    try {
      const t = fromRow(row);
      reason = unreadableReason(t);
      if (!reason) transcripts.push(t);
    } catch (e) {
      reason = errorText(e);
    }
    if (reason) {
      unreadable++;
      console.error(`Skipping stored transcript ${String(row.id)}: ${reason}`);
    }
  }
  return { transcripts, unreadable };
}

function tableFailure(e: unknown): unknown {
  const message = errorText(e);
  if (message.includes('no such table')) return new NoSuchTableError(TRANSCRIPT_TABLE, message);
  console.error('Issue retrieving transcript:', message);
  return e;
}

/** One page of the table: its readable transcripts, how many rows were not, and where the next page starts. */
export interface TranscriptPage {
  transcripts: Transcript[];
  unreadable: number;
  next: number | null;
}

/** The transcript table's model over a mapper model. */
export function transcriptModelOf(model: Model<TranscriptRow>): TranscriptModel & {
  model: Model<TranscriptRow>;
  findPageObj(after: number, limit: number): Promise<TranscriptPage>;
  positionAfter(after: number): Promise<number | null>;
} {
  const updateRow = ({ id, ...columns }: TranscriptRow) => model.update(columns, { where: { id } });
  const updateItem = (t: Transcript) => updateRow(toRow(t));
  return {
    model,
    async findAllObj(options = {}) {
      let rows: Record<string, unknown>[];
      try {
        rows = await model.findAll(options as never);
      } catch (e) {
        throw tableFailure(e);
      }
      return (await readRows(rows)).transcripts;
    },
    async findPageObj(after, limit) {
      let page: { rows: Record<string, unknown>[]; next: number | null };
      try {
        page = await model.findPage(after, limit);
      } catch (e) {
        throw tableFailure(e);
      }
      return { ...(await readRows(page.rows)), next: page.next };
    },
    positionAfter: (after) => model.positionAfter(after),
    bulkCreateItems: (list) => model.bulkCreate(list.map(toRow)),
    async upsertItem(t) {
      const { row, fits } = meetingRow(t);
      // Refused here, said plainly: beyond the limit the row could not be loaded back.
      if (!fits) {
        console.error(tooLargeToSave(t));
        return undefined;
      }
      // One statement, so the row's JSON crosses to the service once.
      try {
        return await model.upsert(row);
      } catch (e) {
        console.error('Upsert failed', summary(t), errorText(e));
        return undefined;
      }
    },
    updateItem,
    destroyItem: (id) => model.destroy({ where: { id } }),
    sync: (options) => model.sync(options),
  };
}

export type TranscriptDatabaseModels = DatabaseModels & { transcriptModel: ReturnType<typeof transcriptModelOf> };

/** A connection to `mydata.db` and the table model, over the given SQL driver. */
export async function openDatabaseModels(driver: SqlDriver): Promise<TranscriptDatabaseModels> {
  let orm: SqlORM;
  try {
    orm = new SqlORM(DATABASE, driver);
  } catch {
    throw new Error('Could not get database file');
  }
  const model = await orm.define<TranscriptRow>(TRANSCRIPT_TABLE, TRANSCRIPT_COLUMNS);
  return { transcriptModel: transcriptModelOf(model) };
}
