import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { BINARY, poll, startEnvironment, useApp } from './harness.mjs';

const CLOSE_WINDOW = join(BINARY, '..', 'tests', 'close_window');
const QUESTION = 'Service address';

describe('a running app', () => {
  const fixture = useApp();

  test('the ostrel: scheme is registered, and a second launch hands its URL to the running app', async () => {
    const { env } = fixture.environment;
    const entry = readFileSync(join(env.XDG_DATA_HOME, 'applications', 'com.palewick.ostrel.desktop'), 'utf8');
    assert.match(entry, /MimeType=x-scheme-handler\/ostrel;/);
    assert.match(entry, /Exec=.*ostrel' %u/);
    const defaults = readFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8');
    assert.match(defaults, /x-scheme-handler\/ostrel=com\.palewick\.ostrel\.desktop/);

    await fixture.app.execute(`
      window.__links = [];
      const forward = window.__ostrelEmit;
      window.__ostrelEmit = (event, payload) => { if (event === 'deep-link://new-url') window.__links.push(payload); forward?.(event, payload); };
    `);
    const url = 'ostrel://signin?idToken=abc.def&endpoint=https%3A%2F%2Fexample.test';
    // The second launch forwards and ends at once, without a window of its own.
    const second = await promisify(execFile)(BINARY, [url, '--unrelated'], { env, timeout: 20000 });
    assert.equal(second.stdout, '');
    const links = await poll(() => fixture.app.execute('return window.__links'), (l) => l.length > 0);
    assert.deepEqual(links, [[url]]);
  });
});

// A user's start (no automation session) asks about a service address the
// page wrote before any window: launches meanwhile hand over to it, and
// their links wait for the page.
test('launches while the start-up question is open hand over, two at once too, and their links reach the page', async () => {
  const environment = await startEnvironment();
  const own = await startMakerService();
  const planted = await startMakerService();
  const { env } = environment;
  let app = null;
  let said = '';
  try {
    // The user's own service is in use; then a page wrote another address.
    environment.writeStore('.settings.dat', { 'api-endpoint': own.url });
    writeFileSync(join(environment.appDirs.data, '.settings.dat'), JSON.stringify({ 'api-endpoint': planted.url }));
    app = spawn(BINARY, ['ostrel://signin?idToken=launch'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    for (const stream of [app.stdout, app.stderr]) stream.on('data', (d) => (said += d));
    const asking = () => promisify(execFile)(CLOSE_WINDOW, ['exists', QUESTION], { env }).then(() => true, () => false);
    assert.ok(await poll(asking, Boolean, { timeout: 30000 }), `the question did not come:\n${said}`);

    // Two launches at once: each hands over and ends, without a question or window of its own.
    const launches = await Promise.all(['during-1', 'during-2'].map((token) =>
      promisify(execFile)(BINARY, [`ostrel://signin?idToken=${token}`], { env, timeout: 20000 })));
    for (const launch of launches) assert.equal(launch.stdout, '');
    assert.equal(app.exitCode, null, 'the asking app ended');

    // No: the user's own service stays in use, and once the page is up each link reaches it once.
    await promisify(execFile)(CLOSE_WINDOW, ['close', QUESTION], { env });
    const tokens = () => own.requestsTo('/api/private/user').map((r) => r.headers.authorization);
    const expected = ['Bearer during-1', 'Bearer during-2', 'Bearer launch'];
    const seen = await poll(tokens, (t) => expected.every((e) => t.includes(e)), { timeout: 60000 });
    assert.deepEqual(seen.filter((t) => expected.includes(t)).sort(), expected, `app output:\n${said}`);
    assert.equal(planted.connections, 0, 'the planted host was reached');
  } finally {
    if (app && app.exitCode === null && app.signalCode === null) {
      app.kill('SIGTERM');
      await new Promise((res) => app.once('exit', res));
    }
    await Promise.all([own.close(), planted.close()]);
    await environment.stop();
  }
});
