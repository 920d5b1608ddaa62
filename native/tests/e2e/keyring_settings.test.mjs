// Keys and the desktop keyring, in the real app. A key typed into the
// settings where the keyring has no default keyring and cannot make one: the
// pane says so in plain words with what to do, the toast says it within the
// 100 characters it shows, the form keeps the key, and no plain file gets it
// instead. A start with no keyring running at all: only a user who saved a
// key hears of it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { poll, testUser, treeNode as node, UNREACHABLE_ENDPOINT, useApp } from './harness.mjs';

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

const toasts = (app) =>
  app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText.trim())");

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

describe('no default keyring', () => {
  const fixture = useApp({
    keyring: 'without-default',
    prepare(env) {
      env.writeStore('.settings.dat', { 'api-endpoint': maker.url });
      env.signIn(ADA);
    },
  });

  test('the settings pane and the toast say what to do; the key stays in the form only', async () => {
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

    // The save's toast: what happened and what to do, whole.
    const shown = await poll(
      () => toasts(app),
      (t) => t.some((m) => m.startsWith('Key not saved')),
    );
    assert.ok(
      shown.includes('Key not saved: the keyring has no default keyring. Create one, then type the key again.'),
      JSON.stringify(shown),
    );
    await app.screenshot('toast-key-not-saved');

    assert.deepEqual(filesHolding(environment.appDirs.data, KEY), []);
    assert.deepEqual(filesHolding(environment.appDirs.config, KEY), []);
  });
});

// No keyring can be reached at all (no session bus). The settings file is
// one this version wrote, recording which keys were saved.
const unreachable = [
  { name: 'a user who never saved a key', saved: [], toast: null },
  {
    name: 'a user who saved a key',
    saved: ['api-key'],
    toast: 'Saved keys not read: no keyring is running. Start one, then restart Ostrel.',
  },
];

for (const row of unreachable) {
  describe(`no keyring running, ${row.name}`, () => {
    const fixture = useApp({
      prepare(env) {
        env.env.DBUS_SESSION_BUS_ADDRESS = '';
        env.writeStore('.settings.dat', { 'api-endpoint': UNREACHABLE_ENDPOINT, 'keys-in-keyring': row.saved });
      },
    });

    test(
      row.toast ? 'the start says the keys could not be read, and what to do' : 'the start says nothing about keys',
      async () => {
        const { app } = fixture;
        const log = () => app.logs.join('');
        await app.waitFor("return document.querySelector('[data-testid=new-item-menu]')", { timeout: 15000 });
        if (row.toast) {
          const shown = await poll(
            () => toasts(app),
            (t) => t.some((m) => m.startsWith('Saved keys not read')),
          );
          assert.ok(shown.includes(row.toast), JSON.stringify(shown));
          await app.screenshot('toast-saved-keys-not-read');
          return;
        }
        // The keyring was asked and could not be reached, which is said as a
        // warning only; a line logged after that arrives after the start's lines.
        await poll(log, (l) => l.includes('No key was saved, so none is missing'));
        assert.match(
          log(),
          /WARN .*No key was saved, so none is missing; the keyring cannot be reached: .*no session bus/,
        );
        assert.match(log(), /WARN .*\.user\.dat holds no secret; the keyring cannot be reached/);
        await app.execute("console.warn('e2e: start-up done')");
        await poll(log, (l) => l.includes('e2e: start-up done'));
        const errors = log()
          .split('\n')
          .filter((l) => /\bERROR\b/.test(l) && /saved keys|saved sign-in|key still|keyring/i.test(l));
        assert.deepEqual(errors, []);
        assert.deepEqual(
          (await toasts(app)).filter((t) => /key|keyring/i.test(t)),
          [],
        );
        await app.screenshot('start-without-keyring-no-key-saved');
      },
    );
  });
}
