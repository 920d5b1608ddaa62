export { SqlORM } from './sql-orm';
export { Model } from './model';
export type { ModelOptions, QueryOptions } from './model';
export { DataTypes } from './data-types';
export type { DataType, ColumnDescription, ModelAttributes } from './data-types';
export type { SqlDriver, ExecuteResult, SqlStatement } from './driver';
