// Keys and the desktop keyring, in the real app. A key typed into the
// settings where the keyring has no default keyring and cannot make one: the
// pane says so in plain words with what to do, the toast says it within the
// 100 characters it shows, the field shows dots once the shell has the key,
// and no plain file gets it. Without any keyring, a typed key is used for
// the run: the minutes are written with it, and a chat service out of reach
// is said in one line with what to do. A start with no keyring running at
// all: only a user who saved a key hears of it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { poll, testUser, treeNode as node, UNREACHABLE_ENDPOINT, useApp } from './harness.mjs';

const KEY = 'sk-e2e-no-default-keyring';
const STAND_IN = '\u2022'.repeat(12);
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
    assert.match(said, /Ostrel uses the key only until it closes; it is never written to a plain file/);
    // The shell has the key: once the field is left, only the stand-in is in the page.
    await app.click('#settings-user-name');
    await app.waitFor("return document.querySelector('#settings-api-key').value === arguments[0]", { args: [STAND_IN] });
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

// No keyring at all (a bus address that leads nowhere fails at once): a key
// typed into the settings writes the minutes of a stored meeting, through
// the shell, which holds the key for the run; the page never has it back.
describe('no keyring: a typed key writes minutes for the run', () => {
  const NAME = 'wombat-briefing';
  const LINES = JSON.stringify(['[00:00:00.000 - 00:00:04.000] The wombat briefing starts with the burrow plans.']);
  let chat;
  let recording;
  before(async () => {
    chat = await startChatFake({ apiKey: KEY });
  });
  after(() => chat?.close());

  const fixture = useApp({
    prepare(env) {
      env.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent';
      env.env.OSTREL_CHAT_BASE_URL = chat.baseUrl;
      recording = join(env.appDirs.cache, 'recordings', `${NAME}.mp3`);
      const db = new Database(join(env.appDirs.config, 'mydata.db'));
      db.exec(
        'CREATE TABLE transcript (id TEXT PRIMARY KEY, file TEXT, rawOutput TEXT, editedOutput TEXT, name TEXT, ' +
          'status TEXT, duration REAL, meeting TEXT, eventId TEXT, fileExists BOOLEAN NOT NULL, notionMeetingId TEXT, output TEXT)',
      );
      db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)').run(
        `id-${NAME}`, JSON.stringify({ blobUrl: null, originalPath: recording }), LINES, LINES, NAME, 'transcribed', 4,
        JSON.stringify({ date: '2025-05-01T10:00:00.000Z', attendees: ['You'], recording, minutes: null }),
        null, 'true', null, null);
      db.close();
    },
  });

  test('the key typed in Settings is sent; the page keeps dots; a service out of reach is said in one line', async () => {
    const { app, environment } = fixture;
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Settings')", {
      timeout: 15000,
    });
    await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
    await app.waitFor("return document.querySelector('[data-testid=config-pane]')");
    await app.type('#settings-api-key', ` ${KEY} `);
    await app.waitFor("return document.querySelector('[data-testid=keyring-problem]')", { timeout: 20000 });
    assert.match(await app.text('[data-testid=keyring-problem]'), /no desktop keyring \(Secret Service\) is running/);
    await app.clickText('[data-testid=config-pane] button', 'Done');
    await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
    await app.waitFor("return document.querySelector('#settings-api-key')?.value === arguments[0]", { args: [STAND_IN] });
    await app.screenshot('settings-key-for-this-run');

    // The stored meeting, found by the palette.
    const indexed = await fixture.call('add_transcripts', {
      documents: [{ id_str: recording, title_str: NAME, content_str: 'The wombat briefing starts with the burrow plans.',
        sentiment_str: '', summary_str: '', action_items_str: '', follow_up_str: '', arguments_str: '',
        related_topics_str: '', main_points_str: '', stories_str: '' }],
    });
    assert.equal(indexed.ok, true, indexed.error);
    await app.click('[data-testid=sidebar] input[type=search]');
    await app.type('[data-testid=search-input]', 'wombat');
    await app.waitFor('return document.querySelector(`[data-testid=search-hit][data-id="${arguments[0]}"]`)', {
      args: [recording],
      timeout: 10000,
    });
    await app.click(`[data-testid=search-hit][data-id="${recording}"]`);
    await app.waitFor("return document.querySelector('[data-testid=meeting-title]')?.innerText === arguments[0]", {
      args: [NAME],
      timeout: 10000,
    });

    chat.answer({ delayMs: 20, deltas: ['## Title\n', 'Burrow ', 'plans\n', '## Summary\n', 'Wombats met.\n'] });
    const button = '[data-testid=summarize-button]';
    await app.waitFor('return document.querySelector(arguments[0])?.disabled === false', { args: [button], timeout: 10000 });
    await app.settled('[data-testid=meeting-window]');
    await app.click(button);
    await app.waitFor("return document.querySelector('[data-testid=minutes-title]')?.innerText === 'Burrow plans'", {
      timeout: 30000,
    });
    assert.equal(chat.requests.length, 1);
    assert.equal(chat.requests[0].headers.authorization, `Bearer ${KEY}`);
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('minutes-with-a-key-for-this-run');

    // The service goes away: one toast that says what to do, and the button at rest.
    await chat.close();
    await poll(() => toasts(app), (t) => t.length === 0, { timeout: 10000 });
    await app.clickText('[data-testid=meeting-controls] button', 'Regenerate Summary');
    const shown = await poll(() => toasts(app), (t) => t.length > 0, { timeout: 20000 });
    assert.deepEqual(shown, ['Minutes not written: the chat service is unreachable (refused). Try again later.']);
    await app.waitFor(
      "return [...document.querySelectorAll('[data-testid=meeting-controls] button')].some((b) => !b.disabled && b.innerText.trim() === 'Regenerate Summary')",
      { timeout: 10000 },
    );
    await app.screenshot('toast-chat-service-unreachable');

    for (const dir of Object.values(environment.appDirs)) assert.deepEqual(filesHolding(dir, KEY), []);
    assert.equal(
      await app.execute("return [...document.querySelectorAll('input')].filter((i) => i.value.includes(arguments[0])).length", [KEY]),
      0,
    );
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
