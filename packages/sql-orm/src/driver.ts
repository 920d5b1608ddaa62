export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** One statement of a batch: the text and its values in placeholder order. */
export interface SqlStatement {
  query: string;
  values: unknown[];
}

/**
 * The SQL database service the mapper talks to. The app hands the shell's
 * service in; tests hand in a driver over SQLite in node.
 */
export interface SqlDriver {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: unknown[]): Promise<ExecuteResult>;
  select<Row = Record<string, unknown>>(db: string, query: string, values: unknown[]): Promise<Row[]>;
  /** Runs every statement in one transaction: all take effect, or none does. */
  batch(db: string, statements: SqlStatement[]): Promise<ExecuteResult[]>;
  close(db: string): Promise<void>;
}
