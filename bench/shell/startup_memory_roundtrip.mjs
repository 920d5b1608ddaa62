#!/usr/bin/env node
// Start-up (process start to the first message answered) and memory (PSS of
// the process tree 5 s later) of build/ostrel against a minimal WebKitGTK
// window serving the same page, alternating runs on one Xvfb display; the
// weight of the page itself: the same bare window to the first view drawn
// with the real page against a page that only calls greet, and the size of
// the page's main script; then the greet round trip: page-side mean over
// 10,000 sequential calls and native p50/p99.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { APP_ID, AppSession, startEnvironment, UNREACHABLE_ENDPOINT } from '../../native/tests/e2e/harness.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
const BUILD = resolve(process.argv[2] ?? join(ROOT, 'build'));
const RUNS = Number(process.env.RUNS ?? 7);
const PROBE = join(BUILD, 'bench/first_reply_probe.so');

function runOnce(cmd, args, env, extraEnv = {}) {
  return new Promise((res, rej) => {
    const home = mkdtempSync(join(tmpdir(), 'ostrel-bench-'));
    // The page checks the user at start; keep that off the network.
    mkdirSync(join(home, 'd', APP_ID), { recursive: true });
    writeFileSync(join(home, 'd', APP_ID, '.settings.dat'), JSON.stringify({ 'api-endpoint': UNREACHABLE_ENDPOINT }));
    const child = spawn(cmd, args, {
      env: { ...env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CONFIG_HOME: join(home, 'c'),
        XDG_CACHE_HOME: join(home, 'k'), LD_PRELOAD: PROBE, PROBE_MEMORY_AFTER_MS: '5000', ...extraEnv },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
    child.on('exit', () => {
      clearTimeout(timer);
      // A web process that outlives the window may still write its caches there; what it leaves stays in tmp.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
      const start = out.match(/probe: first_reply_ms ([\d.]+)/);
      const pss = out.match(/probe: pss_kb (\d+)/);
      const greet = out.match(/baseline: greet_ms ([\d.]+)/);
      const page = out.match(/baseline: page_ms ([\d.]+)/);
      if (!start || !pss) return rej(new Error(`${cmd}: no probe output:\n${out}`));
      res({ startMs: Number(start[1]), pssKb: Number(pss[1]), greetMs: greet ? Number(greet[1]) : null,
        pageMs: page ? Number(page[1]) : null });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The embedded interface: every asset Brotli-compressed into the executable.
const uiBytes = statSync(join(BUILD, 'generated/assets.bin')).size;
console.log(`embedded UI, compressed: ${(uiBytes / 1024).toFixed(0)} KiB`);
// The script the page runs at start; the rest arrives on first use.
const entryDir = join(BUILD, 'ui/_app/immutable/entry');
const entryBytes = readdirSync(entryDir)
  .filter((f) => f.endsWith('.js'))
  .reduce((sum, f) => sum + statSync(join(entryDir, f)).size, 0);
console.log(`main script: ${(entryBytes / 1000).toFixed(0)} KB (target <= 600 KB)`);

// A page that does nothing but call greet: the floor for any page in this window.
const greetPage = mkdtempSync(join(tmpdir(), 'ostrel-greet-page-'));
writeFileSync(join(greetPage, 'index.html'), `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>greet</title></head>
<body><script>window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'page', page_ms: performance.now() } }));</script></body></html>`);

const environment = await startEnvironment();
try {
  const app = [], base = [];
  // One warm-up of each fills the page cache for both.
  await runOnce(join(BUILD, 'ostrel'), [], environment.env);
  await runOnce(join(BUILD, 'bench/baseline_window'), [join(BUILD, 'ui')], environment.env);
  for (let i = 0; i < RUNS; i++) {
    app.push(await runOnce(join(BUILD, 'ostrel'), [], environment.env));
    base.push(await runOnce(join(BUILD, 'bench/baseline_window'), [join(BUILD, 'ui')], environment.env));
  }
  const aS = median(app.map((r) => r.startMs)), bS = median(base.map((r) => r.startMs));
  const aM = median(app.map((r) => r.pssKb)), bM = median(base.map((r) => r.pssKb));
  console.log(`start-up to the first message answered (median of ${RUNS}): ostrel ${aS.toFixed(0)} ms, ` +
    `baseline ${bS.toFixed(0)} ms, ratio ${(aS / bS).toFixed(2)} (target <= 1.2)`);
  console.log(`PSS 5 s after the first message (median): ostrel ${(aM / 1024).toFixed(1)} MiB, ` +
    `baseline ${(bM / 1024).toFixed(1)} MiB, ratio ${(aM / bM).toFixed(2)} (target <= 1.2)`);
  // The same bare window: the real page to its first view drawn (it calls
  // greet once the ready mark is set), against the greet-only page.
  const real = [], bare = [];
  const whenReady = { BASELINE_GREET_WHEN_READY: '1' };
  await runOnce(join(BUILD, 'bench/baseline_window'), [join(BUILD, 'ui')], environment.env, whenReady);
  await runOnce(join(BUILD, 'bench/baseline_window'), [greetPage], environment.env, whenReady);
  for (let i = 0; i < RUNS; i++) {
    real.push(await runOnce(join(BUILD, 'bench/baseline_window'), [join(BUILD, 'ui')], environment.env, whenReady));
    bare.push(await runOnce(join(BUILD, 'bench/baseline_window'), [greetPage], environment.env, whenReady));
  }
  const missing = [...real, ...bare].filter((r) => r.greetMs === null).length;
  if (missing) throw new Error(`${missing} bare-window runs never called greet`);
  const rS = median(real.map((r) => r.greetMs)), gS = median(bare.map((r) => r.greetMs));
  const rM = median(real.map((r) => r.pssKb)), gM = median(bare.map((r) => r.pssKb));
  console.log(`bare window, start-up to the first view (median of ${RUNS}): real page ${rS.toFixed(0)} ms, ` +
    `greet-only page ${gS.toFixed(0)} ms, ratio ${(rS / gS).toFixed(2)} (target <= 1.3); ` +
    `PSS 5 s later ${(rM / 1024).toFixed(1)} MiB against ${(gM / 1024).toFixed(1)} MiB`);
  // The page's own share, by its clock from navigation start: the process's
  // start (the same for both, and most of the spread on a busy machine) left out.
  const rP = median(real.map((r) => r.pageMs)), gP = median(bare.map((r) => r.pageMs));
  console.log(`bare window, navigation to the first view (median of ${RUNS}): real page ${rP.toFixed(0)} ms, ` +
    `greet-only page ${gP.toFixed(0)} ms; the real page adds ${(rP - gP).toFixed(0)} ms to a start of ${gS.toFixed(0)} ms, ` +
    `ratio ${((gS + rP - gP) / gS).toFixed(2)}`);
} finally {
  await environment.stop();
  rmSync(greetPage, { recursive: true, force: true });
}

// Round trip through the real bridge, timed in the page and natively.
const rtEnv = await startEnvironment();
rtEnv.env.LD_PRELOAD = PROBE;
rtEnv.env.PROBE_NO_MEMORY = '1';
rtEnv.env.PROBE_ROUNDTRIPS = '10000';
const session = await AppSession.start(rtEnv);
try {
  await session.openApp();
  const pageMeanMs = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const h = window.webkit.messageHandlers.ostrel;
      const t0 = performance.now();
      for (let i = 0; i < 10000; i++) JSON.parse(await h.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'bench' } })));
      done((performance.now() - t0) / 10000);
    })();`);
  await new Promise((r) => setTimeout(r, 300));
  const native = session.logs.join('').match(/probe: native_us p50 ([\d.]+) p99 ([\d.]+)/);
  console.log(`greet round trip: page-side mean ${(pageMeanMs * 1000).toFixed(0)} us over 10,000 calls (target < 1 ms); ` +
    (native ? `native message-to-reply p50 ${native[1]} us, p99 ${native[2]} us` : 'native timings missing'));
} finally {
  await session.stop();
  await rtEnv.stop();
}
