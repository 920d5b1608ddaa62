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

/** A delete needs a condition: a missing one would empty the table. */
export function deleteSql(table: string, where: Row | undefined): Statement {
  const condition = whereClause(where, '');
  if (condition.query === '') throw new Error('A delete needs a where condition.');
  return { query: `DELETE FROM ${table}${condition.query}`, values: condition.values };
}

export function dropTableSql(table: string): string {
  return `DROP TABLE IF EXISTS ${table}`;
}
