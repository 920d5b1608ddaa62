// A real drag of files from another program onto the window, through X's
// drag-and-drop protocol, reaches the page with the paths; dropped files join
// the scopes and the shell's record of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { BINARY, poll, useApp } from './harness.mjs';

const DRAG_SOURCE = join(BINARY, '..', 'tests', 'drag_source');
let dropped;
const fixture = useApp({
  prepare(environment) {
    const downloads = join(environment.home, 'Downloads');
    mkdirSync(downloads);
    dropped = join(downloads, 'Team sync.mp3');
    writeFileSync(dropped, 'not really audio');
  },
});

test('files dragged onto the page arrive as enter, over and drop events with their paths', async () => {
  const { app, environment, call } = fixture;
  await app.execute(`
    window.__drops = [];
    const forward = window.__ostrelEmit;
    window.__ostrelEmit = (event, payload) => { if (event.startsWith('drag-drop://')) window.__drops.push([event, payload]); forward?.(event, payload); };
  `);
  assert.equal((await call('plugin:fs|read_text_file', { path: dropped })).ok, false);
  // The window sits at the screen's top left without a window manager.
  await promisify(execFile)(DRAG_SOURCE, ['300', '300', dropped], { env: environment.env, timeout: 20000 });
  const drops = await poll(() => app.execute('return window.__drops'), (d) => d.some(([e]) => e === 'drag-drop://drop'));
  const kinds = drops.map(([e]) => e);
  assert.equal(kinds[0], 'drag-drop://enter', JSON.stringify(kinds));
  assert.equal(kinds.at(-1), 'drag-drop://drop', JSON.stringify(kinds));
  assert.ok(!kinds.includes('drag-drop://leave'), 'a drop is not also a leave');
  const [, drop] = drops.at(-1);
  assert.deepEqual(drop.paths, [dropped]);
  assert.ok(drop.position.x > 200 && drop.position.x < 320, JSON.stringify(drop.position));
  assert.deepEqual(drops[0][1].paths, [dropped]);
  assert.deepEqual(await call('plugin:fs|read_text_file', { path: dropped }), { ok: true, value: 'not really audio' });
  // Kept by the shell for later runs, beside the app's configuration, out of the page's reach.
  const record = join(environment.appDirs.config, 'granted-files.json');
  assert.deepEqual(JSON.parse(readFileSync(record, 'utf8')).files.map((f) => f.path), [dropped]);
  assert.equal((await call('plugin:fs|read_text_file', { path: record })).ok, false);
});
