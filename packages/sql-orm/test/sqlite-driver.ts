// The SQL service contract over a real SQLite in node: values bound by JSON
// kind (null, text, number as a float, anything else as its JSON text), and
// a batch in one transaction. `file` keeps the database on disk (benchmarks);
// by default it lives in memory.
import Database from 'better-sqlite3';
import type { ExecuteResult, SqlDriver, SqlStatement } from '../src/driver';

function bind(value: unknown): unknown {
  if (value === null || typeof value === 'string' || typeof value === 'number') return value;
  return JSON.stringify(value);
}

export class SqliteDriver implements SqlDriver {
  readonly statements: { query: string; values: unknown[] }[] = [];
  private readonly open = new Map<string, Database.Database>();

  constructor(private readonly file = ':memory:') {}

  async load(db: string): Promise<string> {
    if (!db.startsWith('sqlite:')) throw new Error(`unsupported database: ${db}`);
    if (!this.open.has(db)) this.open.set(db, new Database(this.file));
    return db;
  }

  private database(db: string): Database.Database {
    const handle = this.open.get(db);
    if (!handle) throw new Error(`database ${db} is not loaded`);
    return handle;
  }

  private run(db: string, query: string, values: unknown[]): ExecuteResult {
    this.statements.push({ query, values });
    try {
      const info = this.database(db).prepare(query).run(...values.map(bind));
      return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
    } catch (e) {
      throw new Error(`error returned from database: ${(e as Error).message}`);
    }
  }

  async execute(db: string, query: string, values: unknown[]): Promise<ExecuteResult> {
    return this.run(db, query, values);
  }

  async batch(db: string, statements: SqlStatement[]): Promise<ExecuteResult[]> {
    const database = this.database(db);
    return database.transaction(() => statements.map((s) => this.run(db, s.query, s.values)))();
  }

  async select<Row>(db: string, query: string, values: unknown[]): Promise<Row[]> {
    this.statements.push({ query, values });
    try {
      return this.database(db).prepare(query).all(...values.map(bind)) as Row[];
    } catch (e) {
      throw new Error(`error returned from database: ${(e as Error).message}`);
    }
  }

  async close(db: string): Promise<void> {
    this.database(db).close();
    this.open.delete(db);
  }
}
