#!/usr/bin/env node
// SQL through the bridge (1,000 single-row upserts and a 1,000-row select,
// timed in the page) against the same statements on the same SQLite in this
// process (better-sqlite3 carries the same amalgamation); and a page-side
// fetch of a 32 MiB file (ASSET_MB to change it) over the asset protocol,
// whole and by 1 MiB ranges, against a plain read of the same file. Warm
// cache for both. The page's scripts may run for 2 minutes; the size keeps
// the asset run well inside that on a loaded machine.
import { mkdirSync, readFileSync, writeFileSync, openSync, readSync, closeSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { AppSession, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const ID = 'com.palewick.ostrel';
const UPSERT = 'INSERT INTO bench_rows (id, name, n) VALUES ($1, $2, $3) ON CONFLICT(id) DO UPDATE SET name = excluded.name, n = excluded.n';
const CREATE = 'CREATE TABLE IF NOT EXISTS bench_rows (id TEXT PRIMARY KEY, name TEXT, n INTEGER)';

const ASSET_MB = Number(process.env.ASSET_MB ?? 32);
const SCRIPT_TIMEOUT_MS = 120000;

const environment = await startEnvironment();
const app = await AppSession.start(environment);
try {
  await app.request('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
  await app.openApp();
  const page = await app.executeAsync(`
    const [UPSERT, CREATE, done] = arguments;
    (async () => {
      const h = window.webkit.messageHandlers.ostrel;
      const call = async (cmd, args) => JSON.parse(await h.postMessage(JSON.stringify({ cmd, args })));
      const db = await call('plugin:sql|load', { db: 'sqlite:mydata.db' });
      await call('plugin:sql|execute', { db, query: CREATE, values: [] });
      let t = performance.now();
      for (let i = 0; i < 1000; i++) await call('plugin:sql|execute', { db, query: UPSERT, values: ['id-' + i, 'name ' + i, i] });
      const upserts = performance.now() - t;
      t = performance.now();
      const rows = await call('plugin:sql|select', { db, query: 'SELECT * FROM bench_rows', values: [] });
      const select = performance.now() - t;
      done({ upserts, select, rows: rows.length });
    })().catch((e) => done({ error: String(e) }));`, [UPSERT, CREATE]);
  if (page.error) throw new Error(page.error);

  const dir = join(environment.home, 'direct');
  mkdirSync(dir);
  const db = new Database(join(dir, 'mydata.db'));
  db.exec(CREATE);
  const upsert = db.prepare(UPSERT.replace(/\$\d/g, '?'));
  let t = performance.now();
  for (let i = 0; i < 1000; i++) upsert.run('id-' + i, 'name ' + i, i);
  const directUpserts = performance.now() - t;
  t = performance.now();
  const directRows = db.prepare('SELECT * FROM bench_rows').all();
  const directSelect = performance.now() - t;
  db.close();
  console.log(`SQL 1,000 upserts: bridge ${page.upserts.toFixed(0)} ms, in-process ${directUpserts.toFixed(0)} ms, ` +
    `ratio ${(page.upserts / directUpserts).toFixed(2)}`);
  console.log(`SQL 1,000-row select: bridge ${page.select.toFixed(1)} ms, in-process ${directSelect.toFixed(1)} ms ` +
    `(${page.rows}/${directRows.length} rows), ratio ${(page.select / directSelect).toFixed(1)}`);

  // The file in the cache's recordings folder.
  const recordings = join(environment.env.XDG_CACHE_HOME, ID, 'recordings');
  mkdirSync(recordings, { recursive: true });
  const file = join(recordings, 'big.wav');
  const size = ASSET_MB * 1024 * 1024;
  writeFileSync(file, Buffer.alloc(size, 7));
  readFileSync(file); // warm
  t = performance.now();
  readFileSync(file);
  const plainWhole = performance.now() - t;
  const chunk = 1024 * 1024;
  const buf = Buffer.alloc(chunk);
  t = performance.now();
  const fd = openSync(file, 'r');
  for (let off = 0; off < size; off += chunk) readSync(fd, buf, 0, chunk, off);
  closeSync(fd);
  const plainRanges = performance.now() - t;
  const fetched = await app.executeAsync(`
    const [url, size, chunk, done] = arguments;
    (async () => {
      await (await fetch(url)).arrayBuffer(); // warm
      let t = performance.now();
      const whole = (await (await fetch(url)).arrayBuffer()).byteLength;
      const wholeMs = performance.now() - t;
      t = performance.now();
      let got = 0;
      for (let off = 0; off < size; off += chunk) {
        const r = await fetch(url, { headers: { Range: 'bytes=' + off + '-' + (off + chunk - 1) } });
        got += (await r.arrayBuffer()).byteLength;
      }
      done({ whole, wholeMs, got, rangesMs: performance.now() - t });
    })().catch((e) => done({ error: String(e) }));`, [`asset://localhost${file}`, size, chunk]);
  if (fetched.error) throw new Error(fetched.error);
  console.log(`asset ${ASSET_MB} MiB whole: page fetch ${fetched.wholeMs.toFixed(0)} ms, plain read ${plainWhole.toFixed(0)} ms, ` +
    `ratio ${(fetched.wholeMs / plainWhole).toFixed(1)}`);
  console.log(`asset ${ASSET_MB} MiB by 1 MiB ranges: page fetch ${fetched.rangesMs.toFixed(0)} ms, plain reads ` +
    `${plainRanges.toFixed(0)} ms, ratio ${(fetched.rangesMs / plainRanges).toFixed(1)}`);
  rmSync(file);
} finally {
  await app.stop();
  await environment.stop();
}
