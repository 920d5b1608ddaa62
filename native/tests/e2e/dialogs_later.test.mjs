// Picks in the real GTK file chooser, typed as a user does (Ctrl+L, the path,
// Enter): its answer comes seconds after the call, from the main loop. Each
// pick here waits longer than WebKit keeps its own script context without a
// message (10 s), with the page used between picks; and a reload while the
// chooser is open. Needs xdotool (scripts/install-deps.sh).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { pickInChooser, poll, useApp } from './harness.mjs';

const TITLE = 'Restore from backup';
const HELD_MS = 12000;
const files = [];
const fixture = useApp({
  // The chooser is raised and typed into as on a desktop.
  windowManager: true,
  prepare(environment) {
    const documents = join(environment.home, 'Documents');
    mkdirSync(documents);
    for (const name of ['first.json', 'second.json', 'third.json', 'fourth.json', 'after-reload.json']) {
      const path = join(documents, name);
      writeFileSync(path, JSON.stringify({ name }));
      files.push(path);
    }
  },
});

const open = () =>
  fixture.call('plugin:dialog|open', { title: TITLE });

// The page at work after a pick: calls of every answer size, on the picked
// file too, one after another as the page's own code makes them.
async function usePage(file) {
  const used = await fixture.app.executeAsync(
    `const [file, done] = arguments;
    (async () => {
      const h = window.webkit.messageHandlers.ostrel;
      const call = async (cmd, args) => JSON.parse(await h.postMessage(JSON.stringify({ cmd, args })));
      const name = file.split('/').pop();
      for (let i = 0; i < 5; i++) {
        if (JSON.parse(await call('plugin:fs|read_text_file', { path: file })).name !== name) throw new Error('read');
        if ((await call('plugin:fs|exists', { path: file })) !== true) throw new Error('exists');
        await call('plugin:sql|select', { db: 'sqlite:mydata.db', query: 'SELECT 7 AS n', values: [] });
        if (!(await call('greet', { name: 'x'.repeat(5000) })).startsWith('Hello, x')) throw new Error('greet');
      }
      done('used');
    })().catch((e) => done(String(e)));`,
    [file],
  );
  assert.equal(used, 'used');
}

test('pick after pick after pick, each with the chooser left open, the page used between them', async () => {
  for (const [i, file] of files.slice(0, 4).entries()) {
    const pick = open();
    await sleep(HELD_MS);
    await pickInChooser(fixture.environment.env, TITLE, file);
    assert.deepEqual(await pick, { ok: true, value: file }, `pick ${i + 1}`);
    await usePage(file);
  }
});

test('a reload while the chooser is open: the old page\'s answer goes nowhere, the new page works', async () => {
  const file = files[4];
  // Asked from the page without waiting, so the reload is not held behind the pick.
  await fixture.app.execute(
    `window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd: 'plugin:dialog|open', args: { title: arguments[0] } }))`,
    [TITLE],
  );
  await fixture.app.openApp();
  await pickInChooser(fixture.environment.env, TITLE, file);
  // What the user picked may be read once the chooser has answered; the
  // reloaded page goes on as before.
  const read = () => fixture.call('plugin:fs|exists', { path: file });
  assert.deepEqual(await poll(read, (r) => r.ok), { ok: true, value: true });
  await usePage(file);
  assert.equal((await fixture.call('greet', { name: 'still here' })).ok, true);
});
