import { sqlService } from '@ostrel/nativelib/services';

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** The SQL database service the mapper talks to. */
export interface SqlDriver {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: unknown[]): Promise<ExecuteResult>;
  select<Row = Record<string, unknown>>(db: string, query: string, values: unknown[]): Promise<Row[]>;
  close(db: string): Promise<void>;
}

/** The shell's SQL service. */
export const shellSqlDriver: SqlDriver = {
  load: (db) => sqlService.load(db),
  async execute(db, query, values) {
    const [rowsAffected, lastInsertId] = await sqlService.execute(db, query, values);
    return { rowsAffected, lastInsertId };
  },
  select: (db, query, values) => sqlService.select(db, query, values),
  async close(db) {
    await sqlService.close(db);
  },
};
