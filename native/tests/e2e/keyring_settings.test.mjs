// A key typed into the settings where the desktop keyring has no default
// keyring and cannot make one: the pane says so in plain words with what to
// do, the form keeps the key, and no plain file gets it instead.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { testUser, treeNode as node, useApp } from './harness.mjs';

const KEY = 'sk-e2e-no-default-keyring';
const ADA = testUser('tok-ada-keyring');

let maker;
before(async () => {
  maker = await startMakerService({ users: [ADA] });
  maker.sidebar = {
    nodes: [
      node('ListViewNav', 'configuration', '', '', '', [
        node('ListViewNavItem', 'configuration/settings', 'Settings', '/configuration/settings', 'settings-outline'),
      ]),
    ],
  };
});
after(() => maker?.close());

const fixture = useApp({
  keyring: 'without-default',
  prepare(env) {
    env.writeStore('.settings.dat', { 'api-endpoint': maker.url });
    env.signIn(ADA);
  },
});

/** Every regular file below `dir` whose bytes hold `text`. */
function filesHolding(dir, text) {
  const found = [];
  for (const name of readdirSync(dir, { recursive: true })) {
    const path = join(dir, name);
    try {
      if (statSync(path).isFile() && readFileSync(path).includes(text)) found.push(path);
    } catch {
      // Gone meanwhile (a temp file of a write).
    }
  }
  return found;
}

test('no default keyring: the settings pane says what to do and keeps the key in the form only', async () => {
  const { app, environment } = fixture;
  await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Settings')", {
    timeout: 15000,
  });
  await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
  await app.waitFor("return document.querySelector('[data-testid=config-pane]')");
  assert.equal(await app.execute("return !!document.querySelector('[data-testid=keyring-problem]')"), false);

  await app.type('#settings-api-key', KEY);
  await app.waitFor("return document.querySelector('[data-testid=keyring-problem]')", { timeout: 20000 });
  const said = await app.text('[data-testid=keyring-problem]');
  assert.match(said, /Your keys are not saved: the desktop keyring has no default keyring/);
  assert.match(said, /Create a keyring and set it as the default/);
  assert.match(said, /never written to a plain file/);
  assert.equal(await app.execute("return document.querySelector('#settings-api-key').value"), KEY);
  await app.screenshot('settings-no-default-keyring');

  assert.deepEqual(filesHolding(environment.appDirs.data, KEY), []);
  assert.deepEqual(filesHolding(environment.appDirs.config, KEY), []);
});
