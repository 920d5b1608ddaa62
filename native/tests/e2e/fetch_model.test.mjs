// scripts/fetch-model.sh against a loopback server: what it keeps, what it
// says (one short line: what happened and what to do) and what it leaves
// behind for each way a download goes.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ROOT } from './harness.mjs';

const SCRIPT = join(ROOT, 'scripts/fetch-model.sh');
const MODEL = Buffer.from('ggml'.repeat(4096));
const SHA1 = createHash('sha1').update(MODEL).digest('hex');

let server;
let base;
const requests = [];

before(async () => {
  server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/model.bin') {
      res.writeHead(200, { 'Content-Length': MODEL.length });
      res.end(MODEL);
    } else if (req.url === '/truncated.bin') {
      // Promises the whole file, sends half and hangs up.
      res.writeHead(200, { 'Content-Length': MODEL.length });
      res.write(MODEL.subarray(0, MODEL.length / 2), () => res.socket.destroy());
    } else if (req.url === '/stalling.bin') {
      // Promises the whole file, sends 1,000 bytes and then nothing, holding on.
      res.writeHead(200, { 'Content-Length': MODEL.length });
      res.write(MODEL.subarray(0, 1000));
    } else if (req.url === '/endless.bin') {
      // Never says how large it is and never ends.
      res.writeHead(200);
      const more = setInterval(() => res.write(MODEL), 5);
      res.on('close', () => clearInterval(more));
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((res) => server.listen(0, '127.0.0.1', res));
  base = `http://127.0.0.1:${server.address().port}`;
});
after(() => {
  server.closeAllConnections();
  server.close();
});

function run(env, args = []) {
  return new Promise((res) => {
    execFile(
      'bash',
      [SCRIPT, ...args],
      { env: { PATH: process.env.PATH, HOME: env.XDG_DATA_HOME, ...env } },
      (error, stdout, stderr) => res({ code: error ? error.code : 0, stdout, stderr }),
    );
  });
}

function freshData() {
  return mkdtempSync(join(tmpdir(), 'fetch-model-'));
}

const modelsOf = (data) => join(data, 'com.palewick.ostrel', 'models');
// The model folder of a user with a usual home.
const USUAL_FOLDER = '/home/alice/.local/share/com.palewick.ostrel/models';
// Offline: what to do, in one line of the length the `make run` output shows.
const OFFLINE = new RegExp(
  '^fetch-model: offline, not saved: run scripts/fetch-model.sh again when online, or copy ggml-base.en.bin to /',
);

describe('fetch-model.sh', () => {
  test('a download that checks out is kept; a later run finds it and asks nothing', async () => {
    const data = freshData();
    try {
      const env = { XDG_DATA_HOME: data, OSTREL_MODEL_URL: `${base}/model.bin`, OSTREL_MODEL_SHA1: SHA1 };
      const first = await run(env);
      assert.equal(first.code, 0, first.stderr);
      assert.equal(first.stderr, '');
      assert.match(first.stdout, /^fetch-model: downloading .*\nfetch-model: saved .*\n$/);
      assert.deepEqual(readFileSync(join(modelsOf(data), 'ggml-base.en.bin')), MODEL);
      assert.deepEqual(readdirSync(modelsOf(data)), ['ggml-base.en.bin']);

      const seen = requests.length;
      const again = await run(env);
      assert.equal(again.code, 0, again.stderr);
      assert.equal(requests.length, seen);
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  });

  test("a model in the executable's folder, which the app takes first, is enough", async () => {
    const data = freshData();
    try {
      const appDir = join(data, 'build');
      mkdirSync(join(appDir, 'resources', 'models'), { recursive: true });
      writeFileSync(join(appDir, 'resources', 'models', 'ggml-base.en.bin'), MODEL);
      const seen = requests.length;
      const r = await run({ XDG_DATA_HOME: data, OSTREL_MODEL_URL: `${base}/model.bin`, OSTREL_MODEL_SHA1: SHA1 }, [
        appDir,
      ]);
      assert.equal(r.code, 0, r.stderr);
      assert.equal(requests.length, seen);
      assert.equal(existsSync(modelsOf(data)), false);
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  });

  // received: bytes arrived, so the line saying the download began came first.
  const failures = [
    {
      name: 'wrong checksum',
      url: () => `${base}/model.bin`,
      sha1: '0'.repeat(40),
      says: /^fetch-model: wrong checksum, not saved: run scripts\/fetch-model.sh again, or copy/,
      received: true,
    },
    { name: 'truncated download', url: () => `${base}/truncated.bin`, says: /download cut short, not saved: run/, received: true },
    { name: 'not found on the server', url: () => `${base}/missing.bin`, says: /server refused it \(.*404\), not saved: copy/ },
    { name: 'server down, as offline', url: () => 'http://127.0.0.1:9/model.bin', says: OFFLINE },
    { name: 'plain http beyond loopback', url: () => 'http://example.invalid/model.bin', says: /OSTREL_MODEL_URL is not https, not saved: give an https address, or copy/ },
    {
      name: 'user info in front of another host',
      url: () => `http://127.0.0.1:80@127.0.0.1:${server.address().port}/model.bin`,
      says: /user info \(name@host\), not saved: drop it, or copy/,
    },
    {
      name: 'user info with a password',
      url: () => `https://name:hunter2@127.0.0.1:${server.address().port}/model.bin`,
      says: /user info/,
    },
    {
      name: 'a server that stalls',
      url: () => `${base}/stalling.bin`,
      env: { OSTREL_MODEL_STALL_SECONDS: '1' },
      says: /download stalled, not saved: run/,
      received: true,
    },
    {
      name: 'a file announced larger than the limit',
      url: () => `${base}/model.bin`,
      env: { OSTREL_MODEL_MAX_BYTES: String(MODEL.length / 2) },
      says: new RegExp(`download over ${MODEL.length / 2} bytes, not started, not saved: copy`),
    },
    {
      name: 'an endless file past the limit',
      url: () => `${base}/endless.bin`,
      env: { OSTREL_MODEL_MAX_BYTES: String(4 * MODEL.length) },
      says: new RegExp(`download over ${4 * MODEL.length} bytes, stopped, not saved: copy`),
      received: true,
    },
    {
      name: 'model folder cannot be made',
      url: () => `${base}/model.bin`,
      prepare: (data) => writeFileSync(join(data, 'com.palewick.ostrel'), 'a file where the folder goes'),
      says: /cannot be made, not saved: check the folders above it/,
    },
    {
      name: 'target is a folder',
      url: () => `${base}/model.bin`,
      prepare: (data) => mkdirSync(join(modelsOf(data), 'ggml-base.en.bin'), { recursive: true }),
      says: /ggml-base.en.bin in .* is not a file, not saved: remove it, then run/,
      keeps: ['ggml-base.en.bin'],
    },
  ];

  for (const c of failures) {
    // A download that is never stopped fails here instead of holding the suite.
    test(
      `${c.name}: one short line saying what to do and where the model goes; nothing half-written is kept`,
      { timeout: 60000 },
      async () => {
        const data = freshData();
        try {
          c.prepare?.(data);
          const url = c.url();
          const sha1 = c.sha1 ?? SHA1;
          const r = await run({ XDG_DATA_HOME: data, OSTREL_MODEL_URL: url, OSTREL_MODEL_SHA1: sha1, ...c.env });
          assert.equal(r.code, 1, r.stdout + r.stderr);
          const lines = r.stderr.trim().split('\n');
          assert.equal(lines.length, 1, r.stderr);
          assert.match(lines[0], c.says);
          // Nothing of curl's own (errors, retries, progress) and no other line.
          assert.equal(
            r.stdout,
            c.received ? `fetch-model: downloading ggml-base.en.bin (about 142 MiB, once) to ${modelsOf(data)}\n` : '',
          );
          // The folder a copy goes to, named whole; no address, which may hold a password.
          assert.ok(lines[0].includes(modelsOf(data)), lines[0]);
          assert.ok(!lines[0].includes('hunter2'), lines[0]);
          assert.ok(!lines[0].includes('://'), lines[0]);
          // A terminal's line or two on a usual home folder.
          const usual = lines[0].replaceAll(modelsOf(data), USUAL_FOLDER);
          assert.ok(usual.length <= 160, `${usual.length} characters: ${usual}`);
          const left = existsSync(modelsOf(data)) ? readdirSync(modelsOf(data)) : [];
          assert.deepEqual(left, c.keeps ?? []);
        } finally {
          rmSync(data, { recursive: true, force: true });
        }
      },
    );
  }
});
