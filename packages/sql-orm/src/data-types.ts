/** Column type names, written into table definitions unchanged. */
export const DataTypes = {
  TEXT: 'TEXT',
  INTEGER: 'INTEGER',
  REAL: 'REAL',
  BLOB: 'BLOB',
  NULL: 'NULL',
  BOOLEAN: 'BOOLEAN',
  DATE: 'DATE',
  DATEONLY: 'DATEONLY',
  TIME: 'TIME',
  NOW: 'NOW',
  UUID: 'UUID',
} as const;

export type DataType = (typeof DataTypes)[keyof typeof DataTypes];

export interface ColumnDescription {
  type: DataType;
  allowNull?: boolean;
  primaryKey?: boolean;
}

export type ModelAttributes = Record<string, ColumnDescription>;
