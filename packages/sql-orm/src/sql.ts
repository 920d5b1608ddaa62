// Statement texts. Identifiers go in verbatim (they come from the model's own
// description, never from outside input); values always travel as `?`.
import type { ModelAttributes } from './data-types';

type Row = Record<string, unknown>;

export interface Statement {
  query: string;
  values: unknown[];
}

const orNull = (v: unknown) => (v === undefined ? null : v);

export function createTableSql(table: string, attributes: ModelAttributes): string {
  const columns = Object.entries(attributes).map(([name, column]) => {
    let definition = `${name} ${column.type}`;
    if (column.allowNull === false) definition += ' NOT NULL';
    if (column.primaryKey === true) definition += ' PRIMARY KEY';
    return definition;
  });
  return `CREATE TABLE IF NOT EXISTS ${table} (\r\n      ${columns.join(', \r\n      ')}\r\n)`;
}

export function insertSql(table: string, attributes: ModelAttributes, records: Row[]): Statement {
  const columns = Object.keys(attributes);
  const values: unknown[] = [];
  for (const record of records) {
    for (const column of columns) {
      if (record[column] === undefined) {
        if (attributes[column].allowNull === false) throw new Error(`Column ${column} is not allow null.`);
        record[column] = null;
      }
      values.push(record[column]);
    }
  }
  const group = `(${columns.map(() => '?').join(', ')})`;
  const query = `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${records.map(() => group).join(', ')}`;
  return { query, values };
}

/**
 * One record inserted or, when its key is taken, that row's other columns
 * set to the record's values: an insert-then-update in one statement.
 */
export function upsertSql(table: string, attributes: ModelAttributes, record: Row, key: string): Statement {
  const insert = insertSql(table, attributes, [record]);
  const others = Object.keys(attributes).filter((column) => column !== key);
  const set = others.length
    ? `DO UPDATE SET ${others.map((column) => `${column} = excluded.${column}`).join(', ')}`
    : 'DO NOTHING';
  return { query: `${insert.query} ON CONFLICT(${key}) ${set}`, values: insert.values };
}

function whereClause(where: Row | undefined, whenEmpty: string): Statement {
  const keys = Object.keys(where ?? {});
  if (keys.length === 0) return { query: whenEmpty, values: [] };
  return {
    query: ` WHERE ${keys.map((key) => `${key} = ?`).join(' AND ')}`,
    values: keys.map((key) => orNull(where![key])),
  };
}

export function updateSql(table: string, record: Row, where: Row | undefined): Statement {
  const keys = Object.keys(record);
  const condition = whereClause(where, '');
  return {
    query: `UPDATE ${table} SET ${keys.map((key) => `${key} = ?`).join(', ')}${condition.query}`,
    values: [...keys.map((key) => orNull(record[key])), ...condition.values],
  };
}

export function findOneSql(table: string, where: Row | undefined): Statement {
  const condition = whereClause(where, ' WHERE 1=1');
  return { query: `SELECT * FROM ${table}${condition.query} LIMIT 1`, values: condition.values };
}

export function findAllSql(table: string, where: Row | undefined, limit: number | undefined): Statement {
  const condition = whereClause(where, ' WHERE 1=1');
  // The count is written into the text; only a whole number may get there.
  const limitText = limit ? ` LIMIT ${Math.trunc(Number(limit))}` : '';
  return { query: `SELECT * FROM ${table}${condition.query}${limitText}`, values: condition.values };
}

/** The storage position of each row of a page; it never shows among the columns. */
export const PAGE_POSITION = '_page_position_';

/** Up to `limit` rows in storage order after the row at `after` (0: from the first). */
export function findPageSql(table: string, after: number, limit: number): Statement {
  const count = Math.max(1, Math.trunc(Number(limit)));
  return {
    query: `SELECT rowid AS ${PAGE_POSITION}, * FROM ${table} WHERE rowid > ? ORDER BY rowid LIMIT ${count}`,
    values: [after],
  };
}

/** The storage position of the first row after `after`, and nothing else of it. */
export function positionAfterSql(table: string, after: number): Statement {
  return {
    query: `SELECT rowid AS ${PAGE_POSITION} FROM ${table} WHERE rowid > ? ORDER BY rowid LIMIT 1`,
    values: [after],
  };
}

/** A delete needs a condition: a missing one would empty the table. */
export function deleteSql(table: string, where: Row | undefined): Statement {
  const condition = whereClause(where, '');
  if (condition.query === '') throw new Error('A delete needs a where condition.');
  return { query: `DELETE FROM ${table}${condition.query}`, values: condition.values };
}

export function dropTableSql(table: string): string {
  return `DROP TABLE IF EXISTS ${table}`;
}

export function renameTableSql(table: string, to: string): string {
  return `ALTER TABLE ${table} RENAME TO ${to}`;
}

/** Whether the table exists: one row naming it, or none. */
export function tableExistsSql(table: string): Statement {
  return { query: "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", values: [table] };
}

export function countSql(table: string): string {
  return `SELECT COUNT(*) AS count FROM ${table}`;
}

/** How many rows of `table` have a `key` that no row of `other` has. */
export function countAbsentSql(table: string, other: string, key: string): string {
  return `SELECT COUNT(*) AS count FROM ${table} WHERE ${key} NOT IN (SELECT ${key} FROM ${other})`;
}

/** Copies the rows of `from` matching `where` into `table`, which has the same columns, as they are stored. */
export function copyRowsSql(table: string, from: string, attributes: ModelAttributes, where: Row): Statement {
  const condition = whereClause(where, '');
  if (condition.query === '') throw new Error('A copy needs a where condition.');
  const columns = Object.keys(attributes).join(', ');
  return {
    query: `INSERT INTO ${table} (${columns}) SELECT ${columns} FROM ${from}${condition.query}`,
    values: condition.values,
  };
}

/** Removes the first `count` rows in storage order: a table emptied a few rows at a time. */
export function deleteFirstRowsSql(table: string, count: number): string {
  const n = Math.max(1, Math.trunc(Number(count)));
  return `DELETE FROM ${table} WHERE rowid IN (SELECT rowid FROM ${table} ORDER BY rowid LIMIT ${n})`;
}

/** Adds the bound text to the end of one column's text in the rows matching `where`. */
export function appendSql(table: string, column: string, text: string, where: Row): Statement {
  const condition = whereClause(where, '');
  if (condition.query === '') throw new Error('An append needs a where condition.');
  return {
    query: `UPDATE ${table} SET ${column} = ${column} || ?${condition.query}`,
    values: [text, ...condition.values],
  };
}
