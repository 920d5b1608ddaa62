// Closing the main window the way a window manager does: the page gets to
// save what it holds first, and a page that never finishes holds the close
// for two seconds at most.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { AppSession, BINARY, startEnvironment } from './harness.mjs';

const CLOSE_WINDOW = join(BINARY, '..', 'tests', 'close_window');
const TITLE = 'Ostrel';

async function windowExists(env) {
  try {
    await promisify(execFile)(CLOSE_WINDOW, ['exists', TITLE], { env });
    return true;
  } catch (e) {
    if (e.code === 1) return false;
    throw e;
  }
}

/** Opens the app, installs the page's hook, closes the window; `check` runs before the files go. */
async function closeWith(hook, check) {
  const environment = await startEnvironment();
  const app = await AppSession.start(environment);
  try {
    await app.openApp();
    await app.execute(`window.__ostrelBeforeClose = ${hook};`);
    const started = Date.now();
    await promisify(execFile)(CLOSE_WINDOW, ['close', TITLE], { env: environment.env });
    while (await windowExists(environment.env)) {
      if (Date.now() - started > 20000) throw new Error('the window did not close');
      await sleep(50);
    }
    await check(Date.now() - started, environment);
  } finally {
    await app.stop();
    await environment.stop();
  }
}

test('the page saves before the window closes', async () => {
  // The page's slow save is made slow on purpose: the close must wait it out.
  const hook = `async () => {
    await new Promise((r) => setTimeout(r, 400));
    const post = (cmd, args) => window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd, args }));
    await post('plugin:store|load', { path: '.flushed.dat' });
    await post('plugin:store|set', { path: '.flushed.dat', key: 'saved', value: true });
    await post('plugin:store|save', { path: '.flushed.dat' });
  }`;
  await closeWith(hook, (elapsed, environment) => {
    const marker = join(environment.appDirs.data, '.flushed.dat');
    assert.ok(existsSync(marker), "the page's save did not happen");
    assert.deepEqual(JSON.parse(readFileSync(marker, 'utf8')), { saved: true });
    assert.ok(elapsed >= 400, `closed after ${elapsed} ms, before the page was done`);
  });
});

test('a page that does not finish holds the close for two seconds at most', async () => {
  // A save that outlasts any close: the window goes at the two-second limit, not when it ends.
  await closeWith('() => new Promise((r) => setTimeout(r, 60000))', (elapsed) => {
    assert.ok(elapsed >= 1900 && elapsed < 6000, `closed after ${elapsed} ms`);
  });
});
