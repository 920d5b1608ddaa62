// A table's rows replaced as a whole, written in parts: rows go to a staging
// table a few MB per call, then one short batch renames the staging table in
// place of the old one, which is emptied afterwards a few rows per call.
// Every call stays small and quick whatever the library's size, and the
// replacement is still all or nothing: until the swap the table is as it
// was, and a crash before it leaves only the staging table, which the next
// replacement clears.
import type { Model } from '@ostrel/sql-orm';
import { textPieces, utf8Length } from '@ostrel/toolslib';
import { errorText } from '@ostrel/sharedlib';
import { pacer } from './pace';

/** Bytes of text one call carries at most. */
export const TABLE_PART_BYTES = 8 << 20;
/** SQLite's default limit of bound values in one statement. */
export const SQLITE_MAX_VARIABLES = 32766;
/** Rows one call removes from a table being cleared. */
export const CLEAR_ROWS_PER_CALL = 100;

type Row = Record<string, unknown>;

/** UTF-8 bytes of a row's texts: what its size in a call, and a meeting's limit, count. */
export function rowTextBytes(row: Row): number {
  let bytes = 0;
  for (const value of Object.values(row)) if (typeof value === 'string') bytes += utf8Length(value);
  return bytes;
}

/** Empties the table a few rows per call, then drops it; nothing when there is no such table. */
export async function clearTable(model: Model<Row>, rowsPerCall = CLEAR_ROWS_PER_CALL): Promise<void> {
  if (!(await model.exists())) return;
  const pause = pacer();
  while ((await model.destroyFirst(rowsPerCall)).rowsAffected > 0) await pause();
  await model.drop();
}

export class TableReplacement<T extends Row> {
  private held: T[] = [];
  private heldBytes = 0;
  private written = 0;
  private lastId = 0;

  private constructor(
    private readonly target: Model<T>,
    private readonly staging: Model<T>,
    private readonly replaced: Model<T>,
    private readonly partBytes: number,
  ) {}

  /** Clears what an earlier replacement cut short left behind and starts an empty staging table. */
  static async begin<T extends Row>(target: Model<T>, partBytes = TABLE_PART_BYTES): Promise<TableReplacement<T>> {
    const replacement = new TableReplacement(
      target,
      target.alike(`${target.modelName}_staging`),
      target.alike(`${target.modelName}_replaced`),
      partBytes,
    );
    await clearTable(replacement.replaced as Model<Row>);
    await clearTable(replacement.staging as Model<Row>);
    await replacement.staging.sync();
    return replacement;
  }

  /** Rows staged so far. */
  get count(): number {
    return this.written + this.held.length;
  }

  /** The storage position of the last row written. */
  get lastInsertId(): number {
    return this.lastId;
  }

  /** Stages a row; `bytes` is its size when already known. */
  async add(row: T, bytes = rowTextBytes(row)): Promise<void> {
    if (bytes > this.partBytes) {
      await this.flush();
      await this.addInPieces(row);
      return;
    }
    const columns = Object.keys(this.staging.attributes).length;
    const full = (this.held.length + 1) * columns > SQLITE_MAX_VARIABLES;
    if (this.held.length > 0 && (this.heldBytes + bytes > this.partBytes || full)) await this.flush();
    this.held.push(row);
    this.heldBytes += bytes;
  }

  /** Puts the staged rows in place of the table's in one batch; the old rows are then cleared. */
  async commit(): Promise<void> {
    await this.flush();
    const { target, staging, replaced } = this;
    await target.batch([
      ...target.syncStatements(),
      target.renameStatement(replaced.modelName),
      staging.renameStatement(target.modelName),
    ]);
    try {
      await clearTable(replaced as Model<Row>);
    } catch (e) {
      // The new rows are in place; the next replacement clears the old ones.
      console.warn(`The replaced rows of ${target.modelName} were left to clear later:`, errorText(e));
    }
  }

  /** Drops what was staged; the table stays as it was. */
  async abandon(): Promise<void> {
    this.held = [];
    this.heldBytes = 0;
    try {
      await clearTable(this.staging as Model<Row>);
    } catch (e) {
      console.warn(`The staged rows of ${this.target.modelName} were left to clear later:`, errorText(e));
    }
  }

  private async flush(): Promise<void> {
    if (this.held.length === 0) return;
    const rows = this.held;
    this.held = [];
    this.heldBytes = 0;
    this.lastId = (await this.staging.bulkCreate(rows)).lastInsertId;
    this.written += rows.length;
  }

  // A row larger than a part: inserted with its long texts empty, then each
  // of them appended a part at a time.
  private async addInPieces(row: T): Promise<void> {
    const key = this.staging.primaryKey;
    if (!key) throw new Error(`${this.staging.modelName} has no primary key to write a large row by.`);
    const columns = Object.keys(this.staging.attributes).length;
    const longest = Math.floor(this.partBytes / columns);
    const short: Row = { ...row };
    const long: [string, string][] = [];
    for (const [column, value] of Object.entries(row)) {
      if (column !== key && typeof value === 'string' && utf8Length(value) > longest) {
        long.push([column, value]);
        short[column] = '';
      }
    }
    this.lastId = (await this.staging.create(short as Partial<T>)).lastInsertId;
    const pause = pacer();
    for (const [column, value] of long) {
      for (const piece of textPieces(value, this.partBytes)) {
        await this.staging.append(column as keyof T & string, piece, { where: { [key]: row[key] } as Partial<T> });
        await pause();
      }
    }
    this.written++;
  }
}
