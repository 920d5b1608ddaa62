// The part of better-sqlite3 that the node test driver and the benchmarks
// use. The package ships no types of its own.
declare module 'better-sqlite3' {
  namespace Database {
    interface RunResult {
      changes: number;
      lastInsertRowid: number | bigint;
    }
    interface Statement {
      run(...params: unknown[]): RunResult;
      all(...params: unknown[]): unknown[];
      get(...params: unknown[]): unknown;
    }
    interface Database {
      prepare(source: string): Statement;
      exec(source: string): this;
      transaction<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R;
      pragma(source: string, options?: { simple?: boolean }): unknown;
      close(): this;
      readonly inTransaction: boolean;
    }
  }
  interface DatabaseConstructor {
    new (filename?: string, options?: Record<string, unknown>): Database.Database;
  }
  const Database: DatabaseConstructor;
  export default Database;
}
