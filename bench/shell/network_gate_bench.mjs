#!/usr/bin/env node
// What the exact-name network gate (listed names through the shell's loopback
// proxy) and the click check (a listener in the shell's own script world)
// cost, against a build without them, in the same run: start-up to the first
// message answered, a page load to the first answer of the maker's service
// (the page's user check, named by a host name so it goes through the gate),
// sequential requests to that service, and a 4 MiB download from it.
//   OSTREL_BEFORE_BINARY=/path/to/earlier/ostrel node bench/shell/network_gate_bench.mjs [build]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { APP_ID, APP_URL, AppSession, startEnvironment, testUser } from '../../native/tests/e2e/harness.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
const BUILD = resolve(process.argv[2] ?? join(ROOT, 'build'));
const AFTER = join(BUILD, 'ostrel');
const BEFORE = process.env.OSTREL_BEFORE_BINARY;
const RUNS = Number(process.env.RUNS ?? 7);
const FETCHES = 200;
const BLOB = Buffer.alloc(4 << 20, 0x61);
const PROBE = join(BUILD, 'bench/first_reply_probe.so');

if (!BEFORE || !existsSync(BEFORE)) {
  console.log('skipped: set OSTREL_BEFORE_BINARY to an ostrel built without the exact-name gate and the click check');
  process.exit(0);
}

// The maker's service by name: the signed-in user's check at start, the
// tree, empty calendars, and a large body, with answers the page may read.
const USER = testUser('tok-network-gate-bench');
const server = createServer((req, res) => {
  const headers = { 'access-control-allow-origin': 'app://localhost', 'access-control-allow-headers': '*',
    'access-control-expose-headers': '*', 'timing-allow-origin': '*' };
  if (req.method === 'OPTIONS') return res.writeHead(204, headers).end();
  if (req.url.startsWith('/blob')) return res.writeHead(200, { ...headers, 'content-type': 'application/octet-stream' }).end(BLOB);
  const body = req.url.startsWith('/api/private/user') ? USER : req.url.startsWith('/api/private/sidebar') ? { nodes: [] } : [];
  res.writeHead(200, { ...headers, 'content-type': 'application/json' }).end(JSON.stringify(body));
});
await new Promise((res) => server.listen(0, '127.0.0.1', res));
const SERVICE = `http://localhost:${server.address().port}`;

/** The settings and the user's yes to the service address, in a data and a config folder. */
function writeServiceAddress(dataDir, configDir) {
  mkdirSync(join(dataDir, APP_ID), { recursive: true });
  mkdirSync(join(configDir, APP_ID), { recursive: true });
  writeFileSync(join(dataDir, APP_ID, '.settings.dat'), JSON.stringify({ 'api-endpoint': SERVICE }));
  writeFileSync(join(configDir, APP_ID, 'service-address.json'), JSON.stringify({ 'confirmed-origin': SERVICE }));
}

/** Process start to the first message answered, by the preloaded probe. */
function startOnce(binary, env) {
  return new Promise((res, rej) => {
    const home = mkdtempSync(join(tmpdir(), 'ostrel-bench-'));
    writeServiceAddress(join(home, 'd'), join(home, 'c'));
    mkdirSync(join(home, 'r'), { recursive: true, mode: 0o700 });
    const child = spawn(binary, [], {
      env: { ...env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CONFIG_HOME: join(home, 'c'),
        XDG_CACHE_HOME: join(home, 'k'), XDG_RUNTIME_DIR: join(home, 'r'), LD_PRELOAD: PROBE,
        PROBE_MEMORY_AFTER_MS: '500' },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
    child.on('exit', () => {
      clearTimeout(timer);
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
      const start = out.match(/probe: first_reply_ms ([\d.]+)/);
      if (!start) return rej(new Error(`${binary}: no probe output:\n${out}`));
      res(Number(start[1]));
    });
  });
}

// Page-side figures of one session: the page load to the user check's answer
// and that request alone, the mean of sequential requests, the download.
const PAGE_SCRIPT = `
  const [service, fetches, done] = arguments;
  (async () => {
    const check = performance.getEntriesByType('resource').find((e) => e.name.startsWith(service + '/api/private/user'));
    let t0 = performance.now();
    for (let i = 0; i < fetches; i++) await (await fetch(service + '/api/private/ping?' + i)).text();
    const perFetch = (performance.now() - t0) / fetches;
    t0 = performance.now();
    const size = (await (await fetch(service + '/blob')).arrayBuffer()).byteLength;
    done({ loadToCheck: check ? check.responseEnd : null, check: check ? check.responseEnd - check.startTime : null,
      perFetch, blobMs: performance.now() - t0, size });
  })().catch((e) => done({ error: String(e) }));`;

async function pageOnce(binary) {
  const environment = await startEnvironment({ keyring: true });
  environment.writeStore('.settings.dat', { 'api-endpoint': SERVICE });
  environment.signIn(USER);
  const session = await AppSession.start(environment, { binary });
  try {
    await session.navigate(APP_URL);
    await session.waitFor(
      `return document.documentElement.dataset.ostrelReady === 'true' &&
        performance.getEntriesByType('resource').some((e) => e.name.startsWith(arguments[0] + '/api/private/user'))`,
      { args: [SERVICE], timeout: 60000 });
    const r = await session.executeAsync(PAGE_SCRIPT, [SERVICE, FETCHES]);
    if (r.error || r.loadToCheck === null || r.size !== BLOB.length) throw new Error(`${binary}: ${JSON.stringify(r)}`);
    return r;
  } finally {
    await session.stop();
    await environment.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (what, unit, before, after, digits = 0) =>
  console.log(`${what}: before ${before.toFixed(digits)} ${unit}, after ${after.toFixed(digits)} ${unit}, ` +
    `ratio ${(after / before).toFixed(2)}`);

try {
  const display = await startEnvironment();
  const starts = { before: [], after: [] };
  try {
    await startOnce(BEFORE, display.env);
    await startOnce(AFTER, display.env);
    for (let i = 0; i < RUNS; i++) {
      starts.before.push(await startOnce(BEFORE, display.env));
      starts.after.push(await startOnce(AFTER, display.env));
    }
  } finally {
    await display.stop();
  }
  line(`start-up to the first message answered (median of ${RUNS})`, 'ms', median(starts.before), median(starts.after));

  const pages = { before: [], after: [] };
  for (let i = 0; i < RUNS; i++) {
    pages.before.push(await pageOnce(BEFORE));
    pages.after.push(await pageOnce(AFTER));
  }
  const of = (runs, key) => median(runs.map((r) => r[key]));
  line(`page load to the maker's first answer, by name (median of ${RUNS})`, 'ms', of(pages.before, 'loadToCheck'),
    of(pages.after, 'loadToCheck'));
  line(`  of which the check itself, sent to answered (median of ${RUNS})`, 'ms', of(pages.before, 'check'),
    of(pages.after, 'check'), 1);
  line(`one request to the maker's service, mean of ${FETCHES} in a row (median of ${RUNS})`, 'ms',
    of(pages.before, 'perFetch'), of(pages.after, 'perFetch'), 2);
  line(`a 4 MiB download from it (median of ${RUNS})`, 'ms', of(pages.before, 'blobMs'), of(pages.after, 'blobMs'));
} finally {
  server.close();
}
