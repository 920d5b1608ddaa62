import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { AppSession, startEnvironment } from './harness.mjs';

// Full screen needs a window manager under Xvfb: the test starts openbox.
let environment;
let app;

before(async () => {
  environment = await startEnvironment({ windowManager: true });
  app = await AppSession.start(environment);
  await app.openApp();
  // A listener of the test's own, beside the page's.
  await app.execute(`
    window.__seen = [];
    const forward = window.__ostrelEmit;
    window.__ostrelEmit = (event, payload) => { window.__seen.push(event); forward?.(event, payload); };
  `);
});

after(async () => {
  await app?.stop();
  await environment?.stop();
});

async function eventsAfter(action, count) {
  await app.execute('window.__seen.length = 0');
  await action();
  const end = Date.now() + 10000;
  for (;;) {
    const seen = await app.execute('return window.__seen.filter((e) => e.includes("fullscreen"))');
    if (seen.length >= count || Date.now() > end) return seen;
    await sleep(50);
  }
}

test('entering and leaving full screen reaches the page, will before did', async () => {
  const call = (cmd, args) => app.executeAsync(
    'const [c, a, done] = arguments; window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd: c, args: a })).then(done, (e) => done(String(e)))',
    [cmd, args]);
  const entered = await eventsAfter(() => call('plugin:window|set_fullscreen', { value: true }), 2);
  assert.deepEqual(entered, ['will-enter-fullscreen', 'did-enter-fullscreen']);
  const left = await eventsAfter(
    () => call('plugin:window|set_fullscreen', { value: false }),
    2,
  );
  assert.deepEqual(left, ['will-exit-fullscreen', 'did-exit-fullscreen']);
});
