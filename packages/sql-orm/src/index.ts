export { SqlORM } from './sql-orm';
export { Model } from './model';
export type { ModelOptions, QueryOptions } from './model';
export { DataTypes } from './data-types';
export type { DataType, ColumnDescription, ModelAttributes } from './data-types';
export { shellSqlDriver } from './driver';
export type { SqlDriver, ExecuteResult } from './driver';
