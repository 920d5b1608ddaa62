#!/usr/bin/env node
// Calls in bulk against the app's memory: a 300 MB message sent as an object
// (time to its answer), then CALLS (8) calls of 60 MB to the call door at
// once (how many go through). For each, the growth of the app process's peak resident
// memory over what it held just before (VmHWM, reset through clear_refs).
//   OSTREL_BINARY=build/ostrel node bench/shell/bulk_calls.mjs
import { readFileSync, writeFileSync } from 'node:fs';

import { AppSession, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const MB = 1e6;
const CALLS = Number(process.env.CALLS ?? 8);

function appPid(driverPid) {
  for (const task of readFileSync(`/proc/${driverPid}/task/${driverPid}/children`, 'utf8').trim().split(/\s+/)) {
    if (readFileSync(`/proc/${task}/cmdline`, 'utf8').includes('--automation')) return Number(task);
  }
  throw new Error('the app process was not found');
}

const memory = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(status.match(new RegExp(`${key}:\\s+(\\d+)`))[1]) * 1024;
  return { rss: kb('VmRSS'), peak: kb('VmHWM') };
};

async function measured(pid, run) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const before = memory(pid).rss;
  const started = performance.now();
  const result = await run();
  return { ms: performance.now() - started, growth: memory(pid).peak - before, result };
}

// Each in an app of its own, so one's memory is not the other's.
async function inApp(scenario) {
  const environment = await startEnvironment();
  const app = await AppSession.start(environment);
  try {
    await app.openApp();
    await app.executeAsync(`const [done] = arguments; window.webkit.messageHandlers.ostrel
      .postMessage(JSON.stringify({ cmd: 'plugin:sql|load', args: { db: 'sqlite:mydata.db' } })).then(done, done);`);
    await scenario(app, appPid(app.driver.pid));
  } finally {
    await app.stop();
    await environment.stop();
  }
}

await inApp(async (app, pid) => {
  const object = await measured(pid, () =>
    app.executeAsync(`const [done] = arguments;
      window.webkit.messageHandlers.ostrel.postMessage({ cmd: 'greet', args: { name: 'x'.repeat(300000000) } })
        .then((v) => done('answered ' + String(v).length + ' chars'), (e) => done('refused: ' + String(e.message || e).slice(0, 40)));`));
  console.log(`300 MB object message: ${object.result}... after ${(object.ms / 1000).toFixed(1)} s, ` +
    `app peak +${(object.growth / MB).toFixed(0)} MB`);
});

await inApp(async (app, pid) => {
  const bulk = await measured(pid, () =>
    app.executeAsync(`const done = arguments[1];
      const half = 'y'.repeat(30000000);
      const body = JSON.stringify({ cmd: 'plugin:sql|select', args: { db: 'sqlite:mydata.db',
        query: 'SELECT length(?) + length(?) AS n', values: [half, half] } });
      Promise.all(Array.from({ length: arguments[0] }, () => fetch('/.call', { method: 'POST', body })
        .then((r) => r.headers.get('X-Ostrel-Answer'))))
        .then((kinds) => done(kinds.filter((k) => k === 'value').length + ' of ' + kinds.length + ' answered'),
          (e) => done(String(e)));`, [CALLS]));
  console.log(`${CALLS} calls of 60 MB to the call door at once: ${bulk.result} in ${(bulk.ms / 1000).toFixed(1)} s, ` +
    `app peak +${(bulk.growth / MB).toFixed(0)} MB`);
});
