// One pass through the real bridge for each family of shell services.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { useApp, writeTone } from './harness.mjs';

const ID = 'com.palewick.ostrel';

describe('shell services through the bridge', () => {
  let environment;
  let cache;
  let recording;
  const fixture = useApp({
    keyring: true,
    prepare(env) {
      environment = env;
      cache = join(env.env.XDG_CACHE_HOME, ID);
      mkdirSync(join(cache, 'recordings'), { recursive: true });
      recording = join(cache, 'recordings', 'new-1733900249225.mp3');
      writeTone(recording, { seconds: 2, output: ['-c:a', 'libmp3lame', '-b:a', '64k'] });
    },
  });
  const { call } = fixture;
  const ok = async (cmd, args) => {
    const r = await call(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${r.error}`);
    return r.value;
  };

  // Files and a table of their own: the page's start-up uses the settings file and the transcript table.
  test('key-value store: set and save reach one JSON file in the data directory', async () => {
    await ok('plugin:store|load', { path: '.scratch.dat' });
    await ok('plugin:store|set', { path: '.scratch.dat', key: 'theme', value: { dark: true } });
    assert.deepEqual(await ok('plugin:store|get', { path: '.scratch.dat', key: 'theme' }), { dark: true });
    await ok('plugin:store|save', { path: '.scratch.dat' });
    const file = join(environment.env.XDG_DATA_HOME, ID, '.scratch.dat');
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { theme: { dark: true } });
    const escape = await call('plugin:store|load', { path: '../outside.dat' });
    assert.equal(escape.ok, false);
  });

  test('SQL: statements with bound values, rows by column, SQLite error texts', async () => {
    const db = await ok('plugin:sql|load', { db: 'sqlite:mydata.db' });
    assert.equal(db, 'sqlite:mydata.db');
    assert.ok(existsSync(join(environment.env.XDG_CONFIG_HOME, ID, 'mydata.db')));
    const missing = await call('plugin:sql|select', { db, query: 'SELECT * FROM scratch', values: [] });
    assert.match(missing.error, /no such table: scratch/);
    await ok('plugin:sql|execute', { db, query: 'CREATE TABLE scratch (id TEXT PRIMARY KEY, n INTEGER)', values: [] });
    assert.deepEqual(await ok('plugin:sql|execute', { db, query: 'INSERT INTO scratch VALUES ($1, $2)', values: ["it's", 3] }), [1, 1]);
    const dup = await call('plugin:sql|execute', { db, query: 'INSERT INTO scratch VALUES ($1, $2)', values: ["it's", 4] });
    assert.match(dup.error, /UNIQUE constraint failed: scratch.id/);
    assert.deepEqual(await ok('plugin:sql|select', { db, query: 'SELECT id, n FROM scratch', values: [] }), [{ id: "it's", n: 3 }]);
  });

  test('SQL: long texts sent after the message are stored as the page had them', async () => {
    const db = await ok('plugin:sql|load', { db: 'sqlite:mydata.db' });
    await ok('plugin:sql|execute', { db, query: 'CREATE TABLE long_texts (id TEXT PRIMARY KEY, a TEXT, b TEXT)', values: [] });
    // Characters of one, two and three bytes and of two UTF-16 units, quotes, the separator itself.
    const a = '[00:00:01.000 - 00:00:02.000] "é€😀" \\ \x1e\n'.repeat(400);
    const b = 'plain '.repeat(1000);
    const sent = await fixture.app.executeAsync(
      `const [a, b, done] = arguments;
      const head = { cmd: 'plugin:sql|execute', args: { db: 'sqlite:mydata.db', query: 'INSERT INTO long_texts VALUES ($1, $2, $3)',
        values: ['row', null, null] }, tail: [['/values/1', a.length], ['/values/2', b.length]] };
      window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify(head) + '\x1e' + a + b)
        .then((text) => done({ ok: true, value: JSON.parse(text) }), (e) => done({ ok: false, error: String(e && e.message || e) }));`,
      [a, b],
    );
    assert.deepEqual(sent, { ok: true, value: [1, 1] });
    assert.deepEqual(await ok('plugin:sql|select', { db, query: 'SELECT a, b FROM long_texts', values: [] }), [{ a, b }]);
  });

  test('SQL: the call door reads only a POST of a well-formed message from the page', async () => {
    const answers = await fixture.app.executeAsync(
      `const [done] = arguments;
      const ask = (init) => fetch('/.call', init).then(async (r) => [r.headers.get('X-Ostrel-Answer'), await r.text()]);
      Promise.all([
        ask({ method: 'POST', body: 'x'.repeat(70000) }),
        ask({ method: 'POST', body: '{"cmd":"plugin:sql|execute","args":{"db":"sqlite:mydata.db"},"tail":[["/db",9]]}\x1e' }),
        ask({ method: 'POST' }),
        ask({ method: 'GET' }),
      ]).then(done, (e) => done(String(e)));`,
    );
    assert.deepEqual(answers, [
      ['error', 'malformed message: expected a JSON object with "cmd" and "args"'],
      ['error', 'malformed message: the texts after it do not match its "tail"'],
      ['error', 'malformed message: expected a JSON object with "cmd" and "args"'],
      ['error', 'refused: calls are sent with POST'],
    ]);
  });

  test('file system: the cache directory is open, the data directory and other folders are not', async () => {
    const dir = join(cache, 'recordings', 'notes');
    await ok('plugin:fs|mkdir', { path: dir, options: { recursive: true } });
    await ok('plugin:fs|write_text_file', { path: join(dir, 'a.txt'), data: 'héllo' });
    assert.equal(await ok('plugin:fs|read_text_file', { path: join(dir, 'a.txt') }), 'héllo');
    const stat = await ok('plugin:fs|stat', { path: join(dir, 'a.txt') });
    assert.equal(stat.size, 6);
    const gone = await call('plugin:fs|stat', { path: join(dir, 'missing.txt') });
    assert.match(gone.error, /No such file or directory \(os error 2\)/);
    const dataFile = join(environment.env.XDG_DATA_HOME, ID, '.settings.dat');
    assert.equal((await call('plugin:fs|read_text_file', { path: dataFile })).ok, false);
    assert.equal((await call('plugin:fs|read_text_file', { path: join(cache, '..', '..', '.bashrc') })).ok, false);
    assert.equal((await call('plugin:fs|read_text_file', { path: '/etc/passwd' })).ok, false);
  });

  test('paths: the cache directory resolves under XDG_CACHE_HOME', async () => {
    assert.equal(await ok('plugin:path|resolve_directory', { directory: 'AppCache' }), cache);
  });

  test('companion programs: the duration probe runs, other command lines do not', async () => {
    const probe = await ok('plugin:shell|execute', {
      program: 'binaries/ffprobe',
      args: ['-format_whitelist', 'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac', '-protocol_whitelist', 'file',
        '-i', recording, '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1:nokey=1'],
    });
    assert.equal(probe.code, 0);
    assert.ok(Math.abs(Number(probe.stdout.trim()) - 2) < 0.1, probe.stdout);
    const other = await call('plugin:shell|execute', { program: 'binaries/ffmpeg', args: ['-i', '/etc/passwd', '/tmp/x.wav'] });
    assert.equal(other.ok, false);
    const unknown = await call('plugin:shell|execute', { program: '/bin/sh', args: ['-c', 'true'] });
    assert.equal(unknown.ok, false);
  });

  test('credentials: a round trip through the keyring, absent entries read as null', async () => {
    assert.equal(await ok('plugin:secrets|get', { name: 'idToken' }), null);
    await ok('plugin:secrets|set', { name: 'idToken', value: 'tok-test-123' });
    assert.equal(await ok('plugin:secrets|get', { name: 'idToken' }), 'tok-test-123');
    await ok('plugin:secrets|delete', { name: 'idToken' });
    assert.equal(await ok('plugin:secrets|get', { name: 'idToken' }), null);
    // A key the shell sends itself is only said to be there.
    await ok('plugin:secrets|set', { name: 'api-key', value: 'sk-test-123' });
    assert.equal(await ok('plugin:secrets|has', { name: 'api-key' }), true);
    await ok('plugin:secrets|delete', { name: 'api-key' });
    assert.equal(await ok('plugin:secrets|has', { name: 'api-key' }), false);
  });

  test('HTTP: only the two allowed APIs, and nothing over plain http', async () => {
    const r = await call('plugin:http|fetch', { method: 'GET', url: 'http://127.0.0.1:9/', headers: [] });
    assert.equal(r.ok, false);
    const elsewhere = await call('plugin:http|fetch', { method: 'GET', url: 'https://example.org/', headers: [] });
    assert.equal(elsewhere.ok, false);
  });

  test('asset protocol: cache files by range, other files refused', async () => {
    const size = statSync(recording).size;
    const r = await fixture.app.executeAsync(`
      const [url, done] = arguments;
      (async () => {
        const whole = await fetch(url);
        const part = await fetch(url, { headers: { Range: 'bytes=10-19' } });
        let outside;
        try { outside = (await fetch('asset://localhost/etc/passwd')).status; } catch (e) { outside = 'refused'; }
        done([whole.status, whole.headers.get('content-type'), (await whole.arrayBuffer()).byteLength,
              part.status, part.headers.get('content-range'), (await part.arrayBuffer()).byteLength, outside]);
      })();`, [`asset://localhost${recording}`]);
    assert.deepEqual(r.slice(0, 6), [200, 'audio/mpeg', size, 206, `bytes 10-19/${size}`, 10]);
    assert.notEqual(r[6], 200);
  });

  test('operating system information', async () => {
    assert.equal(await ok('plugin:os|platform'), 'linux');
  });
});
