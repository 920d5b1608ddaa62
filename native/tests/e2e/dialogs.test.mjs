// Dialogs through the bridge with the scripted provider (nobody can click
// under Xvfb): answers come from a file, and picked files join the scopes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { useApp } from './harness.mjs';

let picked;
let saved;
const fixture = useApp({
  prepare(environment) {
    const documents = join(environment.home, 'Documents');
    mkdirSync(documents);
    picked = join(documents, 'backup.json');
    saved = join(documents, 'export.json');
    writeFileSync(picked, '{"transcripts":[]}');
    const answers = join(environment.home, 'dialog-answers.json');
    writeFileSync(answers, JSON.stringify([true, false, picked, saved, null]));
    environment.env.OSTREL_DIALOG_ANSWERS = answers;
  },
});

test('confirmations answer true or false; picked and saved files become reachable, others stay out', async () => {
  const { call } = fixture;
  const before = await call('plugin:fs|read_text_file', { path: picked });
  assert.equal(before.ok, false, 'a file outside the scopes is refused before it is picked');

  assert.deepEqual(await call('plugin:dialog|confirm', { message: 'Delete?', title: 'Ostrel', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Keep' }), { ok: true, value: true });
  assert.deepEqual(await call('plugin:dialog|ask', { message: 'Sure?', title: 'Ostrel' }), { ok: true, value: false });

  const open = await call('plugin:dialog|open', { title: 'Import', filters: [{ name: 'Backup', extensions: ['json'] }] });
  assert.deepEqual(open, { ok: true, value: picked });
  assert.deepEqual(await call('plugin:fs|read_text_file', { path: picked }), { ok: true, value: '{"transcripts":[]}' });

  const save = await call('plugin:dialog|save', { title: 'Export', defaultPath: saved });
  assert.deepEqual(save, { ok: true, value: saved });
  assert.deepEqual(await call('plugin:fs|write_text_file', { path: saved, data: 'exported' }), { ok: true, value: null });
  assert.equal(readFileSync(saved, 'utf8'), 'exported');

  assert.deepEqual(await call('plugin:dialog|open', { title: 'Import' }), { ok: true, value: null });
  const bad = await call('plugin:dialog|message', { message: 'x', kind: 'loud' });
  assert.equal(bad.ok, false);
});
