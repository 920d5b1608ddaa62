import { beforeEach, describe, expect, it } from 'vitest';
import { DataTypes, SqlORM, type Model } from './index';
import { SqliteDriver } from '../test/sqlite-driver';

const transcriptColumns = {
  id: { type: DataTypes.TEXT, primaryKey: true },
  name: { type: DataTypes.TEXT, allowNull: false },
  duration: { type: DataTypes.REAL },
  fileExists: { type: DataTypes.BOOLEAN },
  meeting: { type: DataTypes.TEXT },
};

let driver: SqliteDriver;
let orm: SqlORM;
let model: Model;
beforeEach(async () => {
  driver = new SqliteDriver();
  orm = new SqlORM('sqlite:mydata.db', driver);
  model = await orm.define('transcript', transcriptColumns);
  await model.sync();
  driver.statements.length = 0;
});

const last = () => driver.statements[driver.statements.length - 1];

describe('connection', () => {
  it('records the database kind and the primary key', () => {
    expect(orm.databaseType).toBe('sqlite');
    expect(model.modelName).toBe('transcript');
    expect(model.primaryKey).toBe('id');
  });

  it('fails without a path, and with the load error when loading failed', async () => {
    await expect(new SqlORM('', driver).define('t')).rejects.toThrow('Database path is not defined.');
    await expect(new SqlORM('mysql://x', driver).define('t')).rejects.toThrow('unsupported database');
  });

  it('closes the database', async () => {
    await orm.close();
    await expect(model.findAll()).rejects.toThrow('not loaded');
  });
});

describe('statement texts', () => {
  it('creates the table with CR LF and six blanks between definitions', async () => {
    await model.sync({ force: true });
    expect(driver.statements.map((s) => s.query)).toEqual([
      'DROP TABLE IF EXISTS transcript',
      'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      name TEXT NOT NULL, \r\n      duration REAL, \r\n      fileExists BOOLEAN, \r\n      meeting TEXT\r\n)',
    ]);
    expect(last().values).toEqual([]);
  });

  it('inserts all records with one statement, absent values as null', async () => {
    const records: Record<string, unknown>[] = [{ id: 'a', name: 'A', duration: 1.5 }, { name: 'B', id: 'b', meeting: '{}' }];
    await model.bulkCreate(records);
    expect(last()).toEqual({
      query: 'INSERT INTO transcript (id, name, duration, fileExists, meeting) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)',
      values: ['a', 'A', 1.5, null, null, 'b', 'B', null, null, '{}'],
    });
    expect(records[0]).toHaveProperty('meeting', null);
  });

  it('writes update, findOne and findAll conditions in key order', async () => {
    await model.update({ name: 'N', duration: undefined }, { where: { id: 'a', name: 'old' } });
    expect(last()).toEqual({ query: 'UPDATE transcript SET name = ?, duration = ? WHERE id = ? AND name = ?', values: ['N', null, 'a', 'old'] });
    await model.update({ name: 'all' });
    expect(last()).toEqual({ query: 'UPDATE transcript SET name = ?', values: ['all'] });
    await model.findOne({ where: { id: 'a' } });
    expect(last()).toEqual({ query: 'SELECT * FROM transcript WHERE id = ? LIMIT 1', values: ['a'] });
    await model.findOne();
    expect(last().query).toBe('SELECT * FROM transcript WHERE 1=1 LIMIT 1');
    await model.findAll({ limit: 2 });
    expect(last()).toEqual({ query: 'SELECT * FROM transcript WHERE 1=1 LIMIT 2', values: [] });
    await model.findAll({ where: { name: 'x' }, limit: 0 });
    expect(last()).toEqual({ query: 'SELECT * FROM transcript WHERE name = ?', values: ['x'] });
  });
});

describe('against SQLite', () => {
  it('round-trips values by their JSON kind', async () => {
    await model.create({ id: 't1', name: 'Weekly', duration: 62.5, fileExists: true, meeting: JSON.stringify({ attendees: ['You'] }) });
    await model.create({ id: 't2', name: 'Other', fileExists: false });
    expect(await model.findOne({ where: { id: 't1' } })).toEqual({
      id: 't1',
      name: 'Weekly',
      duration: 62.5,
      fileExists: 'true',
      meeting: '{"attendees":["You"]}',
    });
    expect(await model.findOne({ where: { id: 't2' } })).toMatchObject({ duration: null, fileExists: 'false', meeting: null });
  });

  it('refuses a missing not-null column before sending anything', async () => {
    await expect(model.bulkCreate([{ id: 'x' }])).rejects.toThrow('Column name is not allow null.');
    expect(driver.statements).toEqual([]);
  });

  it('inserts nothing of a call where one record breaks the primary key', async () => {
    await model.create({ id: 'dup', name: 'first' });
    await expect(model.bulkCreate([{ id: 'new', name: 'n' }, { id: 'dup', name: 'again' }])).rejects.toThrow(
      'UNIQUE constraint failed: transcript.id',
    );
    await expect(model.create({ id: 'dup', name: 'again' })).rejects.toThrow('UNIQUE constraint failed: transcript.id');
    expect(await model.findAll()).toEqual([expect.objectContaining({ id: 'dup', name: 'first' })]);
  });

  it('fails an empty bulk insert in the engine', async () => {
    await expect(model.bulkCreate([])).rejects.toThrow(/incomplete input|syntax error/);
    expect(last().query).toBe('INSERT INTO transcript (id, name, duration, fileExists, meeting) VALUES ');
  });

  it('fails a bulk insert beyond the bound-parameter limit as a whole', async () => {
    const many = Array.from({ length: 7000 }, (_, i) => ({ id: `r${i}`, name: 'n' }));
    await expect(model.bulkCreate(many)).rejects.toThrow(/too many SQL variables/);
    expect(await model.findAll()).toEqual([]);
  });

  it('updates every row without a where, finds null on no match, and limits', async () => {
    await model.bulkCreate([{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }, { id: 'c', name: 'C' }]);
    expect(await model.update({ name: 'same' })).toMatchObject({ rowsAffected: 3 });
    expect((await model.findAll({ where: { name: 'same' } })).length).toBe(3);
    expect(await model.findAll({ limit: 2 })).toHaveLength(2);
    expect(await model.findOne({ where: { id: 'zzz' } })).toBeNull();
  });

  it('upserts in one statement: a new key inserts, a taken key overwrites the other columns', async () => {
    await model.create({ id: 'a', name: 'A', duration: 1, meeting: '{}' });
    driver.statements.length = 0;
    expect(await model.upsert({ id: 'a', name: 'renamed' })).toMatchObject({ rowsAffected: 1 });
    expect(await model.upsert({ id: 'b', name: 'B', duration: 2 })).toMatchObject({ rowsAffected: 1 });
    expect(driver.statements).toHaveLength(2);
    expect(last().query).toBe(
      'INSERT INTO transcript (id, name, duration, fileExists, meeting) VALUES (?, ?, ?, ?, ?) ' +
        'ON CONFLICT(id) DO UPDATE SET name = excluded.name, duration = excluded.duration, ' +
        'fileExists = excluded.fileExists, meeting = excluded.meeting',
    );
    // As the update of every column did: what the record leaves out becomes null.
    expect(await model.findAll()).toEqual([
      { id: 'a', name: 'renamed', duration: null, fileExists: null, meeting: null },
      { id: 'b', name: 'B', duration: 2, fileExists: null, meeting: null },
    ]);
    await expect(model.upsert({ id: 'c' })).rejects.toThrow('Column name is not allow null.');
  });

  it('pages through the rows in storage order, each page a bounded answer', async () => {
    const records = Array.from({ length: 7 }, (_, i) => ({ id: `r${6 - i}`, name: `n${i}` }));
    await model.bulkCreate(records);
    await model.destroy({ where: { id: 'r3' } });
    const pages: string[][] = [];
    let after: number | null = 0;
    while (after !== null) {
      const page: { rows: Record<string, unknown>[]; next: number | null } = await model.findPage(after, 3);
      pages.push(page.rows.map((r) => String(r.id)));
      expect(Object.keys(page.rows[0] ?? { id: 1 })).not.toContain('_page_position_');
      after = page.next;
    }
    expect(pages).toEqual([['r6', 'r5', 'r4'], ['r2', 'r1', 'r0'], []]);
    expect(last().query).toBe('SELECT rowid AS _page_position_, * FROM transcript WHERE rowid > ? ORDER BY rowid LIMIT 3');
  });

  it('reports a missing table in the message and recreates it with force', async () => {
    await model.drop();
    await expect(model.findAll()).rejects.toThrow(/no such table: transcript/);
    await model.sync({ force: true });
    expect(await model.findAll()).toEqual([]);
  });

  it('splits a batch insert under the variable limit and runs the batch all or nothing', async () => {
    await model.create({ id: 'old', name: 'kept' });
    const records = Array.from({ length: 5 }, (_, i) => ({ id: `r${i}`, name: `n${i}` }));
    const statements = [...model.syncStatements({ force: true }), ...model.bulkCreateStatements(records, 10)];
    expect(statements.map((s) => s.values.length)).toEqual([0, 0, 10, 10, 5]);
    expect(statements[0].query).toBe('DROP TABLE IF EXISTS transcript');
    expect(model.bulkCreateStatements([])).toEqual([]);

    const failing = [...statements, ...model.bulkCreateStatements([{ id: 'r0', name: 'duplicate' }])];
    await expect(model.batch(failing)).rejects.toThrow('UNIQUE constraint failed: transcript.id');
    expect(await model.findAll()).toEqual([expect.objectContaining({ id: 'old', name: 'kept' })]);

    const results = await model.batch(statements);
    expect(results.map((r) => r.rowsAffected).slice(2)).toEqual([2, 2, 1]);
    expect((await model.findAll()).map((r) => r.id)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4']);
  });

  it('deletes only the rows matching the condition, and refuses a delete without one', async () => {
    await model.bulkCreate([{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }]);
    expect(await model.destroy({ where: { id: 'a' } })).toMatchObject({ rowsAffected: 1 });
    expect(last()).toEqual({ query: 'DELETE FROM transcript WHERE id = ?', values: ['a'] });
    expect(await model.destroy({ where: { id: 'a' } })).toMatchObject({ rowsAffected: 0 });
    await expect(model.destroy({})).rejects.toThrow('A delete needs a where condition.');
    await expect(model.destroy({ where: {} })).rejects.toThrow('A delete needs a where condition.');
    expect((await model.findAll()).map((r) => r.id)).toEqual(['b']);
  });

  it('swaps in a table of the same columns by renaming, grows a text by appending, empties a table in parts', async () => {
    await model.bulkCreate([{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }, { id: 'c', name: 'C' }]);
    const staging = model.alike('transcript_staging');
    expect(await staging.exists()).toBe(false);
    await staging.sync();
    await staging.create({ id: 'n', name: 'pa' });
    await staging.append('name', 'rt', { where: { id: 'n' } });
    await expect(staging.append('name', 'x', {})).rejects.toThrow('An append needs a where condition.');
    await model.batch([model.renameStatement('transcript_old'), staging.renameStatement('transcript')]);
    expect(await model.findAll()).toEqual([{ id: 'n', name: 'part', duration: null, fileExists: null, meeting: null }]);

    const old = model.alike('transcript_old');
    expect(await old.count()).toBe(3);
    expect((await old.destroyFirst(2)).rowsAffected).toBe(2);
    expect(last().query).toBe('DELETE FROM transcript_old WHERE rowid IN (SELECT rowid FROM transcript_old ORDER BY rowid LIMIT 2)');
    expect((await old.findAll()).map((r) => r.id)).toEqual(['c']);
    expect((await old.destroyFirst(2)).rowsAffected).toBe(1);
    await old.drop();
    expect([await old.exists(), await model.exists()]).toEqual([false, true]);
  });

  it('counts the rows whose key another table lacks, and copies rows across as they are stored', async () => {
    await model.bulkCreate([{ id: 'a', name: 'A', duration: 1.5 }, { id: 'b', name: 'B' }, { id: 'c', name: 'C' }]);
    const staging = model.alike('transcript_staging');
    await staging.sync();
    await staging.bulkCreate([{ id: 'b', name: 'other B' }, { id: 'n', name: 'N' }]);
    expect(await model.countAbsentFrom(staging)).toBe(2);
    expect(last().query).toBe('SELECT COUNT(*) AS count FROM transcript WHERE id NOT IN (SELECT id FROM transcript_staging)');
    expect(await staging.countAbsentFrom(model)).toBe(1);

    expect(await staging.copyFrom(model, { where: { id: 'a' } })).toMatchObject({ rowsAffected: 1 });
    expect(last()).toEqual({
      query:
        'INSERT INTO transcript_staging (id, name, duration, fileExists, meeting) SELECT id, name, duration, fileExists, meeting FROM transcript WHERE id = ?',
      values: ['a'],
    });
    expect(await staging.copyFrom(model, { where: { id: 'missing' } })).toMatchObject({ rowsAffected: 0 });
    await expect(staging.copyFrom(model, {})).rejects.toThrow('A copy needs a where condition.');
    expect(await staging.findOne({ where: { id: 'a' } })).toEqual(await model.findOne({ where: { id: 'a' } }));
    expect(await model.countAbsentFrom(staging)).toBe(1);
  });

  it('rejects data that is not given', async () => {
    await expect(model.create(undefined as never)).rejects.toThrow('Data is undefined.');
    await expect(model.bulkCreate(undefined as never)).rejects.toThrow('Data is undefined.');
    await expect(model.update(undefined as never)).rejects.toThrow('Data is undefined.');
  });
});
