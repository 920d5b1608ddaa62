import type { ModelAttributes } from './data-types';
import type { ExecuteResult, SqlDriver, SqlStatement } from './driver';
import {
  appendSql,
  copyRowsSql,
  countAbsentSql,
  countSql,
  createTableSql,
  deleteFirstRowsSql,
  deleteSql,
  dropTableSql,
  findAllSql,
  findOneSql,
  findPageSql,
  insertSql,
  PAGE_POSITION,
  positionAfterSql,
  renameTableSql,
  tableExistsSql,
  updateSql,
  upsertSql,
} from './sql';

type Row = Record<string, unknown>;

export interface ModelOptions {
  modelName?: string;
  db?: string;
  databaseType?: string;
  [option: string]: unknown;
}

export interface QueryOptions<T extends Row = Row> {
  where?: Partial<T>;
  limit?: number;
}

const DATA_UNDEFINED = 'Data is undefined.';
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** One table of an open database. */
export class Model<T extends Row = Row> {
  readonly modelName: string;
  readonly db: string;
  readonly databaseType: string;
  readonly attributes: ModelAttributes;
  readonly primaryKey: string | undefined;

  constructor(
    private readonly driver: SqlDriver,
    attributes: ModelAttributes,
    private readonly options: Required<Pick<ModelOptions, 'modelName' | 'db' | 'databaseType'>>,
  ) {
    this.modelName = options.modelName;
    this.db = options.db;
    this.databaseType = options.databaseType;
    this.attributes = attributes;
    this.primaryKey = Object.keys(attributes).find((name) => attributes[name].primaryKey === true);
  }

  async sync(options: { force?: boolean } = {}): Promise<{ result: ExecuteResult; table: string }> {
    if (options.force === true) await this.drop();
    const result = await this.driver.execute(this.db, createTableSql(this.modelName, this.attributes), []);
    return { result, table: this.modelName };
  }

  async create(record: Partial<T>): Promise<ExecuteResult> {
    if (!record) throw new Error(DATA_UNDEFINED);
    try {
      return await this.bulkCreate([record]);
    } catch (e) {
      throw new Error(`Failed to create record in ${this.modelName}: ${errorText(e)}`);
    }
  }

  async bulkCreate(records: Partial<T>[]): Promise<ExecuteResult> {
    if (!records) throw new Error(DATA_UNDEFINED);
    const { query, values } = insertSql(this.modelName, this.attributes, records as Row[]);
    return this.driver.execute(this.db, query, values);
  }

  /** Inserts the record, or overwrites the row holding its primary key; one statement either way. */
  async upsert(record: Partial<T>): Promise<ExecuteResult> {
    if (!record) throw new Error(DATA_UNDEFINED);
    if (!this.primaryKey) throw new Error(`${this.modelName} has no primary key to upsert by.`);
    const { query, values } = upsertSql(this.modelName, this.attributes, record as Row, this.primaryKey);
    return this.driver.execute(this.db, query, values);
  }

  async update(record: Partial<T>, options: QueryOptions<T> = {}): Promise<ExecuteResult> {
    if (!record) throw new Error(DATA_UNDEFINED);
    const { query, values } = updateSql(this.modelName, record as Row, options.where as Row | undefined);
    return this.driver.execute(this.db, query, values);
  }

  async findOne(options: QueryOptions<T> = {}): Promise<T | null> {
    const { query, values } = findOneSql(this.modelName, options.where as Row | undefined);
    const rows = await this.driver.select<T>(this.db, query, values);
    return rows[0] ?? null;
  }

  async findAll(options: QueryOptions<T> = {}): Promise<T[]> {
    const { query, values } = findAllSql(this.modelName, options.where as Row | undefined, options.limit);
    return this.driver.select<T>(this.db, query, values);
  }

  /**
   * Up to `limit` rows in storage order after the position `after` (0 for the
   * first page), and the position to ask from next (null after the last page).
   * Keeps each answer small whatever the table's size.
   */
  async findPage(after: number, limit: number): Promise<{ rows: T[]; next: number | null }> {
    const { query, values } = findPageSql(this.modelName, after, limit);
    const found = await this.driver.select<Row>(this.db, query, values);
    let last = after;
    const rows = found.map(({ [PAGE_POSITION]: position, ...row }) => {
      last = Number(position);
      return row as T;
    });
    return { rows, next: found.length < Math.max(1, Math.trunc(limit)) ? null : last };
  }

  /** The position of the row after `after`, or null when there is none; for stepping over a row. */
  async positionAfter(after: number): Promise<number | null> {
    const { query, values } = positionAfterSql(this.modelName, after);
    const found = await this.driver.select<Row>(this.db, query, values);
    return found.length ? Number(found[0][PAGE_POSITION]) : null;
  }

  /** Removes the rows matching `where`; refuses to run without a condition. */
  async destroy(options: QueryOptions<T>): Promise<ExecuteResult> {
    const { query, values } = deleteSql(this.modelName, options?.where as Row | undefined);
    return this.driver.execute(this.db, query, values);
  }

  async drop(): Promise<ExecuteResult> {
    return this.driver.execute(this.db, dropTableSql(this.modelName), []);
  }

  /** The statements `sync` runs, for a batch. */
  syncStatements(options: { force?: boolean } = {}): SqlStatement[] {
    const create = { query: createTableSql(this.modelName, this.attributes), values: [] };
    return options.force === true ? [{ query: dropTableSql(this.modelName), values: [] }, create] : [create];
  }

  /**
   * The insert of `bulkCreate` for a batch, split so that no statement binds
   * more than `maxVariables` values. An empty list gives no statement.
   */
  bulkCreateStatements(records: Partial<T>[], maxVariables = Infinity): SqlStatement[] {
    if (!records) throw new Error(DATA_UNDEFINED);
    const columns = Math.max(1, Object.keys(this.attributes).length);
    const perStatement = Math.max(1, Math.floor(maxVariables / columns));
    const statements: SqlStatement[] = [];
    for (let i = 0; i < records.length; i += perStatement) {
      statements.push(insertSql(this.modelName, this.attributes, records.slice(i, i + perStatement) as Row[]));
    }
    return statements;
  }

  /** A table of the same columns under another name, in the same database. */
  alike(modelName: string): Model<T> {
    return new Model<T>(this.driver, this.attributes, { ...this.options, modelName });
  }

  async exists(): Promise<boolean> {
    const { query, values } = tableExistsSql(this.modelName);
    return (await this.driver.select(this.db, query, values)).length > 0;
  }

  async count(): Promise<number> {
    const [row] = await this.driver.select<{ count: number }>(this.db, countSql(this.modelName), []);
    return Number(row?.count ?? 0);
  }

  /** How many rows have a primary key that no row of `other` (a table of the same columns) has. */
  async countAbsentFrom(other: Model<T>): Promise<number> {
    if (!this.primaryKey) throw new Error(`${this.modelName} has no primary key to compare by.`);
    const query = countAbsentSql(this.modelName, other.modelName, this.primaryKey);
    const [row] = await this.driver.select<{ count: number }>(this.db, query, []);
    return Number(row?.count ?? 0);
  }

  /** Copies the rows of `from` (a table of the same columns) matching `where` into this one, as they are stored. */
  async copyFrom(from: Model<T>, options: QueryOptions<T>): Promise<ExecuteResult> {
    const { query, values } = copyRowsSql(this.modelName, from.modelName, this.attributes, options.where as Row);
    return this.driver.execute(this.db, query, values);
  }

  /** Removes the first `count` rows in storage order. */
  async destroyFirst(count: number): Promise<ExecuteResult> {
    return this.driver.execute(this.db, deleteFirstRowsSql(this.modelName, count), []);
  }

  /** Adds `text` to the end of a text column of the rows matching `where`, so a long value is written in parts. */
  async append(column: keyof T & string, text: string, options: QueryOptions<T>): Promise<ExecuteResult> {
    if (!(column in this.attributes)) throw new Error(`${this.modelName} has no column ${column}.`);
    const { query, values } = appendSql(this.modelName, column, text, options.where as Row);
    return this.driver.execute(this.db, query, values);
  }

  /** The statement that renames the table, for a batch. */
  renameStatement(to: string): SqlStatement {
    return { query: renameTableSql(this.modelName, to), values: [] };
  }

  /** Runs the statements in one transaction: all take effect, or none does. */
  async batch(statements: SqlStatement[]): Promise<ExecuteResult[]> {
    return this.driver.batch(this.db, statements);
  }
}
