#!/usr/bin/env node
// Starts the app again and again, the ways one start follows another: a
// fresh environment, then further starts in the same HOME and XDG folders
// after a clean stop, after kill -9 of the app once up, and after kill -9
// during its start; through an automation session (as the end-to-end suite
// starts it) and as a user starts it; in environments holding a keyring, a
// window manager or a sound server, and in one whose files an earlier build
// left (a service address in the settings with no yes recorded for it). A
// start is up once its page has answered a message; one that is not up
// within TIMEOUT seconds hung: the stacks of its threads and of its WebKit
// processes are saved (gdb, `thread apply all bt`) with its output, and it is
// killed. Prints the counts per kind of environment and in all.
//
//   node bench/shell/start_loop.mjs [BUILD_DIR]   (the app: OSTREL_BINARY, else BUILD_DIR/ostrel)
//   STARTS (default 36: each kind once) starts in all; LOAD=1 keeps every
//   core busy meanwhile; TIMEOUT (default 90) seconds; OUT (default
//   BUILD_DIR/start-loop) for the stacks.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { parentsOf } from '../processes.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
const BUILD = resolve(process.argv[2] ?? join(ROOT, 'build'));
process.env.OSTREL_BINARY ??= join(BUILD, 'ostrel');
// The harness reads OSTREL_BINARY when it loads.
const { AppSession, BINARY, poll, startEnvironment, UNREACHABLE_ENDPOINT } = await import('../../native/tests/e2e/harness.mjs');
const PROBE = join(BUILD, 'bench/first_reply_probe.so');
const STARTS = Number(process.env.STARTS ?? 36);
const TIMEOUT_MS = Number(process.env.TIMEOUT ?? 90) * 1000;
const OUT = resolve(process.env.OUT ?? join(BUILD, 'start-loop'));
mkdirSync(OUT, { recursive: true });

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
const alive = (pid) => comm(pid) !== '';

/** The processes named `name` below `root`, at any depth. */
function descendants(root, name) {
  const parents = parentsOf();
  const below = (pid) => {
    for (let p = parents.get(pid), depth = 0; p && depth < 16; p = parents.get(p), depth++) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter((pid) => below(pid) && comm(pid) === name);
}

function stacksOf(pid) {
  const r = spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'set pagination off', '-ex', 'thread apply all bt'], {
    timeout: 300000,
    encoding: 'utf8',
  });
  return `${r.stdout ?? ''}${r.stderr ? `\n(gdb said: ${r.stderr.slice(-2000)})` : ''}${r.error ? `\n(gdb: ${r.error.message})` : ''}`;
}

/**
 * The app's processes of `environment` (by their HOME), wherever they sit in
 * the process tree: a driver killed during a start may have launched one just
 * before, which then outlives it.
 */
function appsOf(environment) {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => {
      if (comm(pid) !== 'ostrel') return false;
      try {
        return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${environment.home}`);
      } catch {
        return false;
      }
    });
}

/**
 * Kills what is left of the environment's app, and waits until it is gone. A
 * driver killed while it launched one leaves a child that becomes the app a
 * moment later: nothing must show up for a while.
 */
async function endApps(environment) {
  for (let quiet = 0; quiet < 5; ) {
    const left = appsOf(environment);
    for (const pid of left) process.kill(pid, 'SIGKILL');
    quiet = left.length ? 0 : quiet + 1;
    await sleep(100);
  }
}

/** Saves the stacks of every thread of `pid` and of the processes it started (WebKit's), for the report. */
function saveStacks(pid, name, output) {
  const file = join(OUT, `${name}.txt`);
  const parents = parentsOf();
  const family = [pid, ...[...parents.keys()].filter((p) => {
    for (let q = parents.get(p), depth = 0; q && depth < 16; q = parents.get(q), depth++) if (q === pid) return true;
    return false;
  })];
  const parts = family.map((p) => `==== stacks of ${p} (${comm(p)}):\n${stacksOf(p)}`);
  // Where an automation session should reach the app, and what the app listens on.
  let inspector = '';
  try {
    inspector = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER=')) ?? '';
  } catch {}
  const listening = spawnSync('ss', ['-ltnpH'], { encoding: 'utf8' }).stdout?.split('\n').filter((l) => l.includes(`pid=${pid},`)) ?? [];
  writeFileSync(file, `output:\n${output}\n\n${inspector}\nlistening:\n${listening.join('\n')}\n\n${parts.join('\n')}`);
  return file;
}

/** What `promise` gives, or false once `ms` have passed. */
const withTimeout = (promise, ms) => Promise.race([promise, sleep(ms).then(() => false)]);

/**
 * One start through an automation session; answers whether it came up, and
 * the stacks of one that did not. `ending`: 'stop' ends the session, 'kill'
 * kills the app once up, 'early' kills it at a random moment of its start.
 */
async function automationStart(environment, ending, label) {
  let session = null;
  let error = null;
  const logs = [];
  const started = (async () => {
    session = await AppSession.start(environment, { logs });
    await session.openApp();
  })().catch((e) => {
    error = e;
  });
  const up = ending === 'early' ? false : await withTimeout(started.then(() => error === null), TIMEOUT_MS);
  if (ending === 'early') {
    // Killed at a random moment after the driver has launched it; the driver
    // goes too, so it launches nothing more.
    await poll(() => appsOf(environment).length > 0, Boolean, { timeout: 20000, interval: 20 });
    await sleep(Math.random() * 2500);
    for (const pid of appsOf(environment)) process.kill(pid, 'SIGKILL');
    for (const pid of descendants(process.pid, 'WebKitWebDriver')) process.kill(pid, 'SIGKILL');
    await withTimeout(started, 20000);
  }
  let stacks = null;
  const [app] = appsOf(environment);
  if (ending !== 'early' && !up && error === null) {
    if (app) stacks = saveStacks(app, label, logs.join(''));
    else error = new Error(`no app runs; the driver and the app said:\n${logs.join('').slice(-2000)}`);
  }
  if (up && ending === 'kill' && app) {
    process.kill(app, 'SIGKILL');
    while (alive(app)) await sleep(20);
  }
  if (session) await session.stop();
  for (const pid of descendants(process.pid, 'WebKitWebDriver')) process.kill(pid, 'SIGKILL');
  await endApps(environment);
  // The harness starts a session again when another program took the port the app was to be reached at.
  const restarted = logs.join('').split('the session cannot reach this run').length - 1;
  return { up, stacks, error: error?.message, restarted };
}

/** One start as a user starts it; up at the page's first answered message (the preloaded probe says so). */
async function userStart(environment, ending, label) {
  const child = spawn(BINARY, [], {
    env: { ...environment.env, LD_PRELOAD: PROBE, PROBE_NO_MEMORY: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((res) => {
    child.once('exit', res);
    child.once('error', (e) => {
      output += `cannot start: ${e.message}`;
      res();
    });
  });
  if (ending === 'early') {
    await sleep(200 + Math.random() * 2300);
    child.kill('SIGKILL');
    await exited;
    await endApps(environment);
    return { up: false };
  }
  const end = Date.now() + TIMEOUT_MS;
  while (!output.includes('probe: first_reply_ms') && child.exitCode === null && !output.includes('cannot start:') &&
    Date.now() < end) await sleep(50);
  const up = output.includes('probe: first_reply_ms');
  let stacks = null;
  let error;
  if (!up && child.exitCode === null && child.pid && !output.includes('cannot start:')) stacks = saveStacks(child.pid, label, output);
  else if (!up) {
    // Ended at once without a word: it handed over to a running app of the environment.
    const socket = join(environment.env.XDG_RUNTIME_DIR, 'com.palewick.ostrel.instance');
    const listener = spawnSync('ss', ['-xlpH'], { encoding: 'utf8' }).stdout?.split('\n').filter((l) => l.includes(socket)) ?? [];
    const running = appsOf(environment).map((pid) => `${pid} (${readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim()})`);
    error = `ended with ${child.exitCode}: ${output.slice(-500)}${running.length ? ` while running: ${running.join(', ')}` : ''}` +
      `${listener.length ? `; listening there: ${listener.join(' | ')}` : ''}`;
  }
  child.kill(ending === 'kill' || !up ? 'SIGKILL' : 'SIGTERM');
  await exited;
  await endApps(environment);
  return { up, stacks, error };
}

const hogs = [];
if (process.env.LOAD === '1') {
  for (let i = 0; i < availableParallelism(); i++) hogs.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
}

// Each round: a fresh environment, then starts in it that follow each
// other: after a stop, after a kill once up, after a kill during the start.
const MIXED = [
  ['automation', 'stop'],
  ['automation', 'kill'],
  ['automation', 'stop'],
  ['automation', 'early'],
  ['automation', 'stop'],
  ['user', 'kill'],
  ['user', 'early'],
  ['user', 'stop'],
  ['automation', 'early'],
  ['user', 'stop'],
  ['automation', 'kill'],
];
/** As a build before the service-address confirmation left the files: an address in the settings, no yes for it. */
function asAnEarlierBuildLeftIt(environment) {
  rmSync(join(environment.appDirs.config, 'service-address.json'));
  // Declining keeps the built-in address, whose stand-in answers nothing.
  environment.env.OSTREL_MAKER_BASE_URL = UNREACHABLE_ENDPOINT;
}
// Rounds take turns with what the suite's environments hold. A user's start
// in the last kind would ask the user, who may answer either way: only
// automation runs start there.
const ROUNDS = [
  { kind: 'keyring', options: { keyring: true }, starts: MIXED },
  { kind: 'window manager', options: { windowManager: true }, starts: MIXED },
  { kind: 'keyring and sound server', options: { keyring: true, pulse: true }, starts: MIXED },
  { kind: "an earlier build's files", options: {}, prepare: asAnEarlierBuildLeftIt, starts: MIXED.filter(([mode]) => mode === 'automation') },
];
const plan = [];
for (let r = 0; plan.length < STARTS; r++) {
  const round = ROUNDS[r % ROUNDS.length];
  round.starts.forEach(([mode, ending], k) => plan.push({ round, first: k === 0, mode, ending, after: k ? round.starts[k - 1][1] : 'none' }));
}
plan.length = STARTS;

async function freshEnvironment(round) {
  for (let attempt = 1; ; attempt++) {
    try {
      const environment = await startEnvironment(round.options);
      round.prepare?.(environment);
      return environment;
    } catch (e) {
      // A helper (the window manager, the keyring) that does not start on a busy machine is no start of the app.
      if (attempt === 3) throw e;
    }
  }
}

const tally = new Map();
const count = (kind) =>
  tally.get(kind) ?? tally.set(kind, { starts: 0, hung: 0, failed: 0, early: 0, restarted: 0 }).get(kind);
let environment = null;
try {
  for (const [i, step] of plan.entries()) {
    if (step.first) {
      await environment?.stop();
      environment = null;
      environment = await freshEnvironment(step.round);
    }
    const label = `start-${i + 1}-${step.mode}-${step.ending}-after-${step.after}`;
    const t0 = Date.now();
    let result;
    try {
      result = step.mode === 'automation'
        ? await automationStart(environment, step.ending, label)
        : await userStart(environment, step.ending, label);
    } catch (e) {
      result = { up: false, error: e.message };
    }
    const c = count(step.round.kind);
    c.restarted += result.restarted ?? 0;
    if (step.ending === 'early') {
      c.early++;
      console.log(`${label} (${step.round.kind}): killed during its start after ${Date.now() - t0} ms`);
      continue;
    }
    c.starts++;
    if (!result.up) {
      if (result.stacks) c.hung++;
      else c.failed++;
    }
    console.log(`${label} (${step.round.kind}): ${result.up ? 'up' : result.stacks ? 'HUNG' : 'FAILED'} in ${Date.now() - t0} ms` +
      `${result.stacks ? ` (stacks: ${result.stacks})` : ''}${result.error ? ` (${result.error.slice(0, 3000)})` : ''}`);
  }
} finally {
  await environment?.stop();
  for (const h of hogs) h.kill('SIGKILL');
}
const all = { starts: 0, hung: 0, failed: 0, early: 0, restarted: 0 };
for (const [kind, c] of tally) {
  for (const key of Object.keys(all)) all[key] += c[key];
  console.log(`  ${kind}: ${c.starts} starts judged, ${c.hung} hung, ${c.failed} failed otherwise (${c.early} more killed ` +
    `during their start; ${c.restarted} sessions started again because their port was taken)`);
}
console.log(`starts in a loop${process.env.LOAD === '1' ? ', every core busy' : ''} (${BINARY}): ${all.starts} starts judged ` +
  `(and ${all.early} killed during their start), ${all.hung} hung, ${all.failed} failed otherwise, ` +
  `${all.starts - all.hung - all.failed} up within ${TIMEOUT_MS / 1000} s`);
if (all.hung || all.failed) process.exitCode = 1;
