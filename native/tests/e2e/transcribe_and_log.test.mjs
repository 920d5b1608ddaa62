// The speech and logging roads from the page: `transcribe` with a generated
// model in a resource directory of the test's own, and `log` reaching both the
// console and a loopback trace receiver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { AppSession, CALL_SCRIPT, installTestModel, poll, startEnvironment, writeTone } from './harness.mjs';

const TOKEN = 'xaat-0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b';

describe('transcribe and log from the page', () => {
  let environment;
  let app;
  let receiver;
  const received = [];
  let wav;

  before(async () => {
    receiver = createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        received.push({ url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
        res.writeHead(200, { 'content-type': 'application/x-protobuf' });
        res.end();
      });
    });
    await new Promise((r) => receiver.listen(0, '127.0.0.1', r));

    environment = await startEnvironment();
    installTestModel(environment, '10.5', [' And', ' so', ' my', ' fellow', ' Americans']);
    // Conversions for recognition live in the cache, where the page reads.
    mkdirSync(join(environment.appDirs.cache, '16-bit-wav'), { recursive: true });
    wav = join(environment.appDirs.cache, '16-bit-wav', 'tone.wav');
    writeTone(wav, { frequency: 300, seconds: 11, output: ['-ar', '16000', '-ac', '1', '-c:a', 'pcm_s16le'] });
    Object.assign(environment.env, {
      LOG_SERVICE_ENDPOINT: `http://127.0.0.1:${receiver.address().port}`,
      LOG_SERVICE_ORG_ID: 'org-e2e',
      LOG_SERVICE_DATASET: 'ostrel-e2e',
      LOG_SERVICE_TOKEN: TOKEN,
    });
    app = await AppSession.start(environment);
    await app.openApp();
  });

  after(async () => {
    await app?.stop();
    await environment?.stop();
    receiver?.close();
  });

  const call = (cmd, args) => app.executeAsync(CALL_SCRIPT, [cmd, args]);

  test('transcribe answers the recognised lines of a file', async () => {
    const r = await call('transcribe', { wavPath: wav, prompt: '', start: 0 });
    assert.deepEqual(r, { ok: true, value: { message: 'Done', transcriptions: ['[0 - 1050]:  And so my fellow Americans'] } });
    const missing = await call('transcribe', { wavPath: join(environment.appDirs.cache, '16-bit-wav', 'nope.wav'), prompt: '', start: 0 });
    assert.deepEqual(missing, { ok: false, error: 'failed to load mp3: No such file or directory' });
  });

  test('a log line from the page reaches the console, escaped, and the trace receiver, unchanged', async () => {
    const message = 'meeting saved\nFORGED 2026 INFO line';
    assert.deepEqual(await call('log', { level: 4, message, file: 'App.svelte', line: 12, userId: 'u-1' }),
      { ok: true, value: null });
    const batch = await poll(() => received.find((r) => r.body.includes(Buffer.from(message))), Boolean, {
      timeout: 15000,
      interval: 200,
    });
    assert.ok(batch, 'no export carried the message');
    assert.equal(batch.url, '/v1/traces');
    assert.equal(batch.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(batch.headers['x-axiom-dataset'], 'ostrel-e2e');
    assert.equal(batch.headers['content-type'], 'application/x-protobuf');
    assert.ok(batch.body.includes(Buffer.from('log_js')));
    const console = app.logs.join('');
    assert.match(console, /WARN .*meeting saved\\nFORGED 2026 INFO line/);
    assert.ok(!console.includes(TOKEN), 'the token never reaches the console');
  });
});
