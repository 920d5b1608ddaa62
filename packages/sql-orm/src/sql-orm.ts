import type { ModelAttributes } from './data-types';
import type { SqlDriver } from './driver';
import { Model, type ModelOptions } from './model';

/**
 * A connection to one database of the SQL service, opened on construction.
 * The service comes in as a driver: the app passes the shell's, tests one
 * over SQLite in node.
 */
export class SqlORM {
  readonly path: string;
  readonly databaseType: string;
  private handle: Promise<string> | undefined;

  constructor(
    path: string,
    private readonly driver: SqlDriver,
  ) {
    this.path = path;
    this.databaseType = path.split(':')[0];
    // Not awaited: `define` and `close` wait for the handle.
    this.connect().catch(() => {});
  }

  async connect(callback?: () => void): Promise<void> {
    if (!this.path) {
      const failure = new Error('Database path is not defined.');
      this.handle = Promise.reject(failure);
      this.handle.catch(() => {});
      throw failure;
    }
    this.handle = this.driver.load(this.path);
    // Failures reach whoever awaits the handle; keep the unawaited copy quiet.
    this.handle.catch(() => {});
    await this.handle;
    callback?.();
  }

  async define<T extends Record<string, unknown> = Record<string, unknown>>(
    modelName: string,
    attributes: ModelAttributes = {},
    options: ModelOptions = {},
  ): Promise<Model<T>> {
    const db = await this.openHandle();
    const full = { ...options, modelName, db, databaseType: this.databaseType };
    return new Model<T>(this.driver, attributes, full);
  }

  async close(): Promise<void> {
    const db = await this.openHandle();
    await this.driver.close(db);
    this.handle = undefined;
  }

  private openHandle(): Promise<string> {
    if (!this.handle) return Promise.reject(new Error('Database is closed.'));
    return this.handle;
  }
}
