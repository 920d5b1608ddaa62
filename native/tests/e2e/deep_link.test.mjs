import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { BINARY, poll, useApp } from './harness.mjs';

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
