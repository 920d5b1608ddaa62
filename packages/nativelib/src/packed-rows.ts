// Rows of the SQL service in its packed form: the text of every TEXT cell one
// after another, then a line break and a last line of JSON,
// {"columns": [names], "cells": [...]}, which never holds a line break. A
// cell is the length of its text (UTF-16 code units), null, [number], or
// {"blob": [bytes]}. Text is cut out of the answer, never parsed.

type Cell = number | null | [number] | { blob: number[] };

export function unpackRows<Row = Record<string, unknown>>(packed: string): Row[] {
  const newline = packed.lastIndexOf('\n');
  if (newline === -1) throw new Error('The SQL service answered rows in an unknown form');
  const { columns, cells } = JSON.parse(packed.slice(newline + 1)) as { columns: string[]; cells: Cell[] };
  const rows: Row[] = [];
  const width = columns.length;
  let at = 0;
  for (let i = 0; width > 0 && i < cells.length; i += width) {
    const row: Record<string, unknown> = {};
    for (let c = 0; c < width; c++) {
      const cell = cells[i + c];
      if (typeof cell === 'number') {
        row[columns[c]] = packed.slice(at, at + cell);
        at += cell;
      } else if (cell === null) {
        row[columns[c]] = null;
      } else if (Array.isArray(cell)) {
        row[columns[c]] = cell[0];
      } else {
        row[columns[c]] = cell.blob;
      }
    }
    rows.push(row as Row);
  }
  return rows;
}

/** The packed form of rows (what the shell answers), for stand-ins of the shell. */
export function packRows(rows: Record<string, unknown>[]): string {
  const columns = rows.length ? Object.keys(rows[0]) : [];
  const cells: Cell[] = [];
  let body = '';
  for (const row of rows) {
    for (const column of columns) {
      const value = row[column];
      if (typeof value === 'string') {
        cells.push(value.length);
        body += value;
      } else if (value === null || value === undefined) {
        cells.push(null);
      } else if (typeof value === 'number') {
        cells.push([value]);
      } else {
        cells.push({ blob: [...(value as Uint8Array)] });
      }
    }
  }
  return body + '\n' + JSON.stringify({ columns, cells });
}
