// The SQL mapper running in the real page against the shell's SQL service:
// the mapper and the shell's driver are bundled by the test and loaded into
// the application's page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { useApp } from './harness.mjs';
import { bundlePage } from './page_bundle.mjs';

const EARLIER_ROW_BYTES = 50 << 20;

const fixture = useApp({
  // A row an earlier version wrote, past today's write bound, in the app's own database.
  prepare: (environment) => {
    const db = new Database(join(environment.appDirs.config, 'mydata.db'));
    db.exec('CREATE TABLE earlier_rows (id TEXT PRIMARY KEY, t TEXT)');
    db.prepare('INSERT INTO earlier_rows VALUES (?, ?), (?, ?)').run('big', 'é'.repeat(EARLIER_ROW_BYTES / 2), 'small', 'x');
    db.close();
  },
});

const bundle = () => bundlePage(join(import.meta.dirname, 'tools/sql-orm-page.ts'), 'SqlOrm');

test('define, sync, create, update and find through the real SQL service keep values and types', async () => {
  const code = await bundle();
  // The page's policy refuses eval, so the bundle travels as the script itself.
  const r = await fixture.app.executeAsync(code + `
    const [done] = arguments;
    const { SqlORM, DataTypes, shellSqlDriver } = SqlOrm;
    (async () => {
      const orm = new SqlORM('sqlite:mydata.db', shellSqlDriver);
      // A table of its own: the page's start-up keeps the transcript table.
      const model = await orm.define('mapper_check', {
        id: { type: DataTypes.TEXT, primaryKey: true },
        name: { type: DataTypes.TEXT, allowNull: false },
        duration: { type: DataTypes.REAL },
        fileExists: { type: DataTypes.BOOLEAN },
        meeting: { type: DataTypes.TEXT },
      });
      await model.sync();
      await model.create({ id: 'a', name: "Ada's sync", duration: 12.5, fileExists: true, meeting: '{"attendees":["You"]}' });
      await model.update({ name: 'Renamed' }, { where: { id: 'a' } });
      let duplicate = null;
      try { await model.create({ id: 'a', name: 'again' }); } catch (e) { duplicate = String(e.message ?? e); }
      // A rewrite in one batch that fails half way leaves the table as it was.
      let batchFailure = null;
      const rewrite = [...model.syncStatements({ force: true }), ...model.bulkCreateStatements([{ id: 'x', name: 'X' }, { id: 'x', name: 'Y' }], 5)];
      try { await model.batch(rewrite); } catch (e) { batchFailure = String(e.message ?? e); }
      const texts = await orm.define('mapper_text', { t: { type: DataTypes.TEXT } });
      await texts.sync();
      await texts.create({ t: 'é😀 x\u0000y "q"' });
      const unusual = (await texts.findOne()).t;
      done({ rows: await model.findAll(), one: await model.findOne({ where: { id: 'a' } }), duplicate, batchFailure, statements: rewrite.length, unusual });
    })().catch((e) => done({ error: String(e && e.message || e) }));
  `);
  assert.equal(r.error, undefined, r.error);
  assert.equal(r.rows.length, 1);
  assert.equal(r.one.name, 'Renamed');
  assert.equal(r.one.duration, 12.5);
  // Booleans are bound as their JSON text, as the mapper's callers expect.
  assert.equal(r.one.fileExists, 'true');
  assert.equal(r.one.meeting, '{"attendees":["You"]}');
  assert.match(r.duplicate, /UNIQUE constraint failed: mapper_check.id/);
  assert.equal(r.statements, 4);
  // Text crosses unchanged, whatever it holds.
  assert.equal(r.unusual, 'é😀 x\u0000y "q"');
  assert.match(r.batchFailure, /UNIQUE constraint failed: mapper_check.id/);
});

test('long rows read back as the page had them, by message or as the body of a request; their failures are the same texts', async () => {
  const code = await bundle();
  const r = await fixture.app.executeAsync(code + `
    const [done] = arguments;
    const { SqlORM, DataTypes, shellSqlDriver } = SqlOrm;
    // Counts the calls that take the request way.
    const sent = [];
    const pageFetch = window.fetch;
    window.fetch = (url, init) => { sent.push(String(url)); return pageFetch(url, init); };
    (async () => {
      const orm = new SqlORM('sqlite:mydata.db', shellSqlDriver);
      const model = await orm.define('large_rows', { id: { type: DataTypes.TEXT, primaryKey: true }, t: { type: DataTypes.TEXT } });
      await model.sync();
      // Characters of one to four bytes, quotes, the separator, a NUL. About
      // 10 KB rides after the message; 150 KB goes as a request's body.
      const rows = [];
      for (const [id, times] of [['mid', 200], ['big', 3000]]) {
        const t = '[00:00:01.000 - 00:00:02.000] "é€😀" \\\\ \\x1e\\u0000\\n'.repeat(times);
        sent.length = 0;
        await model.create({ id, t });
        const back = (await model.findOne({ where: { id } })).t;
        let duplicate = null;
        try { await model.create({ id, t }); } catch (e) { duplicate = String(e.message ?? e); }
        rows.push({ id, equal: back === t, length: back.length, sent: [...sent], duplicate });
      }
      done({ rows });
    })().catch((e) => done({ error: String(e && e.message || e) }));
  `);
  assert.equal(r.error, undefined, r.error);
  const ways = { mid: [], big: ['/.call', '/.call'] };
  for (const row of r.rows) {
    assert.equal(row.equal, true, `${row.id}: read back ${row.length} characters`);
    assert.deepEqual(row.sent, ways[row.id], row.id);
    assert.match(row.duplicate, /UNIQUE constraint failed: large_rows.id/, row.id);
  }
});

test('a row an earlier version wrote past the write bound loads, shrinks and reads back whole', async () => {
  const code = await bundle();
  const r = await fixture.app.executeAsync(code + `
    const [done] = arguments;
    const { SqlORM, DataTypes, shellSqlDriver } = SqlOrm;
    (async () => {
      const orm = new SqlORM('sqlite:mydata.db', shellSqlDriver);
      const model = await orm.define('earlier_rows', { id: { type: DataTypes.TEXT, primaryKey: true }, t: { type: DataTypes.TEXT } });
      const big = (await model.findOne({ where: { id: 'big' } })).t;
      const loaded = { length: big.length, whole: big === 'é'.repeat(big.length) };
      // What a backup reads: every row.
      const all = (await model.findAll()).map((row) => [row.id, row.t.length]);
      let grown = null;
      try { await model.update({ t: big + 'é'.repeat(100) }, { where: { id: 'big' } }); } catch (e) { grown = String(e.message ?? e); }
      await model.update({ t: 'shorter' }, { where: { id: 'big' } });
      const after = (await model.findAll()).map((row) => [row.id, row.t]);
      done({ loaded, all, grown, after });
    })().catch((e) => done({ error: String(e && e.message || e) }));
  `);
  assert.equal(r.error, undefined, r.error);
  assert.deepEqual(r.loaded, { length: EARLIER_ROW_BYTES / 2, whole: true });
  assert.deepEqual(r.all, [['big', EARLIER_ROW_BYTES / 2], ['small', 1]]);
  // Writing it back bigger is a write past the bound.
  assert.match(r.grown, /string or blob too big: a value or row may take at most 48 MiB/);
  assert.deepEqual(r.after, [['big', 'shorter'], ['small', 'x']]);
});
