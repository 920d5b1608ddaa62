// A table's rows replaced as a whole, written in parts: rows go to a staging
// table a few MB per call, then one short batch renames the staging table in
// place of the old one, which is emptied afterwards a few rows per call.
// Every call stays small and quick whatever the library's size, and the
// replacement is still all or nothing: until the swap the table is as it
// was, and a crash before it leaves only the staging table.
//
// The old rows are cleared last, once the caller has finished what follows
// the swap (copies and caches made from the new rows): a replaced table left
// behind says a crash cut that short, a staging table alone that the swap
// never came. Either is settled at the next start (`leftovers`), or cleared
// by the next replacement.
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

/** Clears a staging or replaced table; a failure is said and leaves it for later. */
export async function clearLeftover<T extends Row>(model: Model<T>): Promise<void> {
  try {
    await clearTable(model as Model<Row>);
  } catch (e) {
    console.warn(`${model.modelName} was left to clear later:`, errorText(e));
  }
}

/** What a replacement cut short left of `target`'s: its staging table, and the rows it replaced. */
export interface Leftovers<T extends Row> {
  staging: Model<T> | null;
  replaced: Model<T> | null;
}

const stagingOf = <T extends Row>(target: Model<T>) => target.alike(`${target.modelName}_staging`);
const replacedOf = <T extends Row>(target: Model<T>) => target.alike(`${target.modelName}_replaced`);

export async function leftovers<T extends Row>(target: Model<T>): Promise<Leftovers<T>> {
  const staging = stagingOf(target);
  const replaced = replacedOf(target);
  return {
    staging: (await staging.exists()) ? staging : null,
    replaced: (await replaced.exists()) ? replaced : null,
  };
}

const isMissingTable = (e: unknown) => errorText(e).includes('no such table');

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

  /**
   * Starts an empty staging table and clears what an earlier replacement
   * left behind, in that order: at every moment one of the two tables is
   * there to say a replacement was cut short.
   */
  static async begin<T extends Row>(target: Model<T>, partBytes = TABLE_PART_BYTES): Promise<TableReplacement<T>> {
    const replacement = new TableReplacement(target, stagingOf(target), replacedOf(target), partBytes);
    await clearTable(replacement.staging as Model<Row>);
    await replacement.staging.sync();
    await clearTable(replacement.replaced as Model<Row>);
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

  /** How many of the table's rows the staged ones would remove: those whose key was not staged. */
  async removesFromTarget(): Promise<number> {
    await this.flush();
    try {
      return await this.target.countAbsentFrom(this.staging);
    } catch (e) {
      if (isMissingTable(e)) return 0;
      throw e;
    }
  }

  /** Stages the table's own row of that key as it is stored; false when the table has none. */
  async keepStored(key: unknown): Promise<boolean> {
    const column = this.staging.primaryKey;
    if (!column) throw new Error(`${this.staging.modelName} has no primary key to keep a row by.`);
    let copied: number;
    try {
      copied = (await this.staging.copyFrom(this.target, { where: { [column]: key } as Partial<T> })).rowsAffected;
    } catch (e) {
      if (isMissingTable(e)) return false;
      throw e;
    }
    this.written += copied;
    return copied > 0;
  }

  /**
   * Puts the staged rows in place of the table's in one batch. The old rows
   * stay aside until `clearReplaced`, once what follows the swap is done.
   */
  async commit(): Promise<void> {
    await this.flush();
    const { target, staging, replaced } = this;
    await target.batch([
      ...target.syncStatements(),
      target.renameStatement(replaced.modelName),
      staging.renameStatement(target.modelName),
    ]);
  }

  /** Clears the rows a swap replaced; a failure leaves them to the next start or replacement. */
  async clearReplaced(): Promise<void> {
    await clearLeftover(this.replaced);
  }

  /** Drops what was staged; the table stays as it was. */
  async abandon(): Promise<void> {
    this.held = [];
    this.heldBytes = 0;
    await clearLeftover(this.staging);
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
