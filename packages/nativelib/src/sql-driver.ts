import type { SqlDriver } from '@ostrel/sql-orm';
import { sqlService } from './services';

/** The shell's SQL service as the mapper's driver. */
export const shellSqlDriver: SqlDriver = {
  load: (db) => sqlService.load(db),
  async execute(db, query, values) {
    const [rowsAffected, lastInsertId] = await sqlService.execute(db, query, values);
    return { rowsAffected, lastInsertId };
  },
  select: (db, query, values) => sqlService.select(db, query, values),
  async batch(db, statements) {
    const answers = await sqlService.batch(db, statements);
    return answers.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId }));
  },
  async close(db) {
    await sqlService.close(db);
  },
};
