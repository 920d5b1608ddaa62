// What the SQL mapper test loads into the page: the mapper and the shell's driver.
export { SqlORM, DataTypes } from '@ostrel/sql-orm';
export { shellSqlDriver } from '@ostrel/nativelib/sql-driver';
