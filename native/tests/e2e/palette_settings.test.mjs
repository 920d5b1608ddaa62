// The search palette, the settings pane and the account page as a signed-in
// user meets them: the stored meetings indexed from the settings pane,
// found with Control+F and highlighted, opened with a click; the name and a
// key typed into the settings (the key lands in the keyring, masked on
// screen) surviving a restart; the tabs in a wide and a narrow window;
// backup and restore through the shell's dialogs, after which search finds
// only the meetings restored.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { AppSession, CALL_SCRIPT, KEYS, poll, testUser, treeNode as node, useApp } from './harness.mjs';

const ADA = testUser('tok-ada-palette');
const TREE = {
  nodes: [
    node('ListViewNav', 'main-navigation', '', '', '', [
      node('ListViewTopNavItem', 'home', 'Home', '/home', 'home-outline'),
      node('ListViewNavItem', 'goals', 'Goals', '/goals', 'flag_circle'),
      node('ListViewNavInner', 'meetings', 'Meetings', '', 'mic-outline'),
    ]),
    node('ListViewNav', 'configuration', '', '', '', [
      node('ListViewNavItem', 'configuration/settings', 'Settings', '/configuration/settings', 'settings-outline'),
    ]),
  ],
};

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';

const emptyMinutes = { title: '', summary: '', sentiment: '', actionItems: [], followUp: [], arguments: [], mainPoints: [], stories: [], relatedTopics: [] };
const MEETINGS = [
  {
    name: 'budget-review',
    lines: ['We opened the quarterly budget review with the numbers from March.', 'The travel budget is over by ten percent.'],
    minutes: {
      ...emptyMinutes,
      title: 'Quarterly budget review',
      summary: 'The team reviewed the budget and agreed to cut travel.',
      actionItems: ['Send the revised budget to finance', 'Book fewer flights'],
      mainPoints: ['Travel is over budget'],
    },
  },
  { name: 'team-sync', lines: ['Short sync about hiring.', 'Nobody mentioned the budget at all, which is a first.'], minutes: null },
  { name: 'quokka-walk', lines: ['We talked about quokkas and the zoo.', 'Notes: the a+b split, the c.d file and the [x] box.'], minutes: null },
];

function seedDatabase(environment) {
  const db = new Database(join(environment.appDirs.config, 'mydata.db'));
  db.exec(CREATE);
  const insert = db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
  for (const [i, m] of MEETINGS.entries()) {
    const path = join(environment.appDirs.cache, 'recordings', `${m.name}.mp3`);
    const lines = JSON.stringify(m.lines.map((l, j) => `[00:00:${String(j * 5).padStart(2, '0')}.000 - 00:00:${String(j * 5 + 4).padStart(2, '0')}.000] ${l}`));
    insert.run(`id-${m.name}`, JSON.stringify({ blobUrl: null, originalPath: path }), lines, lines, m.name, 'transcribed', 60 + i,
      JSON.stringify({ date: `2025-05-0${i + 1}T10:00:00.000Z`, attendees: ['You'], recording: path, minutes: m.minutes }),
      null, 'true', null, null);
  }
  db.close();
}

const shownView = (app) => app.execute("return document.querySelector('[data-testid=viewer-frame]')?.dataset.view");

async function openSettings(app) {
  await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]').innerText.includes('Settings')", { timeout: 15000 });
  await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
  await app.waitFor("return document.querySelector('[data-testid=config-pane]')");
}

describe('palette, settings and account', () => {
  let fake;
  let answers;
  before(async () => {
    fake = await startMakerService({ users: [ADA] });
    fake.sidebar = TREE;
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    pulse: true,
    prepare(environment) {
      environment.writeStore('.settings.dat', { 'api-endpoint': fake.url });
      environment.signIn(ADA);
      seedDatabase(environment);
      answers = join(environment.home, 'dialog-answers.json');
      writeFileSync(answers, '[]');
      environment.env.OSTREL_DIALOG_ANSWERS = answers;
    },
  });

  test('the settings pane: both tabs, the masked key in the keyring, the name kept across a restart', async () => {
    const { app, environment } = fixture;
    await openSettings(app);
    assert.match(await app.text('[data-testid=config-pane]'), /^Change Settings\s+Basic\s+Advanced\s+Your name\s+API Endpoint\s+Use GPT-4o\s+\(uses GPT-3\.5 when off\)\s+(Use GPT-4o\s+)?OpenAI API Key\s+Notion Integration Key\s+Done\s*$/);

    await app.execute("document.querySelector('#settings-user-name').select()");
    await app.type('#settings-user-name', 'Ada Lovelace');
    await app.type('#settings-api-key', '  sk-e2e-palette-key ');
    await app.click('#chat-model-switch');
    assert.equal(await app.execute("return document.querySelector('#settings-api-key').type"), 'password');
    await app.screenshot('settings-basic');
    // Left within 1.5 s of the last keystroke.
    await app.clickText('[data-testid=config-pane] button', 'Done');
    assert.equal(await shownView(app), 'home');

    const settingsFile = join(environment.appDirs.data, '.settings.dat');
    const stored = await poll(
      () => JSON.parse(readFileSync(settingsFile, 'utf8')),
      (settings) => settings['user-name'] === 'Ada Lovelace',
      { timeout: 5000 },
    );
    assert.equal(stored['user-name'], 'Ada Lovelace');
    assert.equal(stored['gpt-model'], 'gpt-4o');
    assert.equal('api-key' in stored, false, 'the key is not in the plain file');
    assert.doesNotMatch(readFileSync(settingsFile, 'utf8'), /sk-e2e/);
    // The keyring may take the key a moment after the plain file is written;
    // the page may ask whether it is there, never read it back.
    const secret = await poll(() => environment.keyringEntry('api-key'), (value) => value !== null);
    assert.equal(secret, 'sk-e2e-palette-key');
    assert.deepEqual(await app.executeAsync(CALL_SCRIPT, ['plugin:secrets|get', { name: 'api-key' }]), {
      ok: false,
      error: 'api-key is kept by the shell and cannot be read',
    });

    // A restart: the same files, a new app.
    await app.stop();
    fixture.app = await AppSession.start(environment);
    await fixture.app.openApp();
    await openSettings(fixture.app);
    // The key field shows that a key is stored, with dots standing in for it.
    const fields = await fixture.app.execute(`return [document.querySelector('#settings-user-name').value,
      document.querySelector('#settings-api-key').value, document.querySelector('#chat-model-switch').getAttribute('aria-checked')]`);
    assert.deepEqual(fields, ['Ada Lovelace', '\u2022'.repeat(12), 'true']);
    await fixture.app.screenshot('settings-stored-openai-key');
  });

  test('the advanced tab re-indexes the stored meetings; a narrow window lists the tabs', async () => {
    const { app } = fixture;
    if (!(await app.execute("return document.querySelector('[data-testid=config-pane]')"))) await openSettings(app);
    await app.clickText('[data-testid=settings-tab]', 'Advanced');
    const button = '[data-testid=settings-advanced] button:nth-child(3)';
    assert.equal((await app.text(button)).trim(), 'Refresh Search Results');
    await app.click(button);
    await app.waitFor(`return document.querySelector('${button}').innerText.trim() === 'Refreshing...' || document.querySelector('${button}').innerText.trim() === 'Refresh Search Results'`);
    await app.screenshot('settings-advanced');
    await app.waitFor(`return document.querySelector('${button}').innerText.trim() === 'Refresh Search Results'`, { timeout: 10000 });
    // The label may be back before the re-index has even started (it changes only after 100 ms).
    const found = await poll(
      async () => {
        const answer = await fixture.call('search_transcripts', { queryStr: 'quokkas', limit: 10 });
        assert.equal(answer.ok, true, answer.error);
        return answer;
      },
      (answer) => answer.value.length > 0,
    );
    assert.equal(found.value.length, 1);

    await app.resize(600, 800);
    await app.waitFor("return window.innerWidth < 640 && getComputedStyle(document.querySelector('[data-testid=settings-tab-list]')).display !== 'none'");
    assert.deepEqual(
      await app.execute("return [...document.querySelector('[data-testid=settings-tab-list]').options].map((o) => o.text)"),
      ['', 'Basic', 'Advanced'],
    );
    assert.equal(await app.execute("return document.querySelector('label[for=settings-tabs]').innerText"), 'Select a tab');
    await app.clickText('[data-testid=settings-tab-list] option', 'Advanced');
    await app.waitFor("return document.querySelector('[data-testid=settings-advanced]')");
    await app.settled('[data-testid=settings-advanced]');
    await app.screenshot('settings-narrow-select');
    await app.clickText('[data-testid=settings-tab-list] option', '');
    await app.waitFor("return document.querySelector('[data-testid=settings-basic]')");
    await app.resize(1200, 800);
  });

  test('the account page shows the user and since when', async () => {
    const { app } = fixture;
    await app.chooseMenuItem('[data-testid=account-menu]', 'Ada Moreau');
    await app.waitFor("return document.querySelector('[data-testid=account-page]')");
    assert.match(await app.text('[data-testid=account-page]'), /^My account\s+Ada Moreau\s+ada@example\.test\s+Ostrel user since 2025-03-01\s*$/);
    await app.settled('[data-testid=account-page]');
    await app.screenshot('account-page');
  });

  test('Control+F, typing, a highlighted hit opened with a click; no results for an unknown word', async () => {
    const { app } = fixture;
    await app.press(KEYS.control, 'f');
    await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
    await app.type('[data-testid=search-input]', 'budget');
    await app.waitFor("return document.querySelector('[data-testid=search-hits]')?.dataset.query === 'budget'", { timeout: 5000 });
    const hits = await app.execute(`return [...document.querySelectorAll('[data-testid=search-hit]')].map((h) => ({
      name: h.querySelector('p').innerText,
      labels: [...h.querySelectorAll('dt')].map((d) => d.innerText),
      marks: [...h.querySelectorAll('mark')].map((m) => m.innerText),
    }))`);
    assert.deepEqual(hits.map((h) => h.name).sort(), ['Quarterly budget review', 'team-sync']);
    const review = hits.find((h) => h.name === 'Quarterly budget review');
    assert.deepEqual(review.labels, ['Summary', 'Action Items', 'Main Points', 'Transcript']);
    assert.ok(review.marks.every((m) => m.toLowerCase() === 'budget'), JSON.stringify(review.marks));
    await app.settled('[data-testid=search-panel]');
    await app.screenshot('palette-hits');

    await app.execute("document.querySelector('[data-testid=search-input]').select()");
    await app.type('[data-testid=search-input]', 'zebra');
    await app.waitFor("return document.querySelector('[data-testid=search-empty]')", { timeout: 5000 });
    assert.match(await app.text('[data-testid=search-empty]'), /No results found\s+No components found for this search term\. Please try again\./);
    await app.screenshot('palette-no-results');

    await app.press(KEYS.escape);
    await app.waitFor("return !document.querySelector('[data-testid=search-palette]')");
    await app.press(KEYS.control, 'f');
    await app.type('[data-testid=search-input]', 'quokkas');
    await app.waitFor("return document.querySelector('[data-testid=search-hits]')?.dataset.query === 'quokkas'", { timeout: 5000 });
    await app.click('[data-testid=search-hit]');
    await app.waitFor("return !document.querySelector('[data-testid=search-palette]')");
    // The hit opens in the meeting window, which is closed again for the tests below.
    await app.waitFor("return document.querySelector('[data-testid=meeting-title]')?.innerText === 'quokka-walk'", {
      timeout: 10000,
    });
    await app.click('[data-testid=close-meeting]');
    await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
  });

  test('odd queries: spaces only, pattern characters, 10 KB', async () => {
    const { app } = fixture;
    await app.press(KEYS.control, 'f');
    await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
    // The list shows the answer to the query typed once it shows what that query finds (`found`).
    const search = async (q, found) => {
      await app.execute(
        "const i = document.querySelector('[data-testid=search-input]'); i.value = arguments[0]; i.dispatchEvent(new Event('input', { bubbles: true }));",
        [q],
      );
      return poll(() => app.execute(`return {
        hits: [...document.querySelectorAll('[data-testid=search-hit] p')].map((p) => p.innerText),
        marks: [...document.querySelectorAll('[data-testid=search-hit] mark')].map((m) => m.innerText),
        empty: !!document.querySelector('[data-testid=search-empty]'),
      }`), found);
    };
    for (const q of ['a+b', '[x]', 'c.d']) {
      const shown = await search(q, (s) => s.marks.length > 0 && s.marks.every((m) => m === q));
      assert.ok(shown.hits.includes('quokka-walk'), `${q}: ${JSON.stringify(shown)}`);
      assert.deepEqual([...new Set(shown.marks)], [q], q);
    }
    const spaces = await search('   ', (s) => s.marks.length === 0);
    assert.deepEqual(spaces.marks, [], 'nothing is highlighted for spaces');
    assert.ok(spaces.empty || spaces.hits.length > 0);
    const long = await search('budget '.repeat(1463), (s) => s.hits.includes('Quarterly budget review'));
    assert.ok(long.empty || long.hits.length > 0, JSON.stringify(long).slice(0, 200));
    assert.deepEqual(await search('quokkas', (s) => s.marks.includes('quokkas')), { hits: ['quokka-walk'], marks: ['quokkas'], empty: false });
    await app.press(KEYS.escape);
    await app.waitFor("return !document.querySelector('[data-testid=search-palette]')");
  });

  test('a backup saved and restored through the dialogs; a file that is not a backup changes nothing', async () => {
    const { app, environment } = fixture;
    const backup = join(environment.home, 'backup.json');
    const odd = join(environment.home, 'odd.json');
    writeFileSync(odd, '{"transcripts": []}');
    // The last restore leaves one meeting fewer: it asks first, and is told yes.
    writeFileSync(answers, JSON.stringify([backup, odd, backup, true]));
    await openSettings(app);
    await app.clickText('[data-testid=settings-tab]', 'Advanced');
    await app.clickText('[data-testid=settings-advanced] button', 'Save backup...');
    await poll(() => {
      try {
        return JSON.parse(readFileSync(backup, 'utf8'));
      } catch {
        return null; // not written yet
      }
    }, (written) => written?.length === 3);
    const saved = JSON.parse(readFileSync(backup, 'utf8'));
    assert.deepEqual(saved.map((t) => t.name).sort(), ['budget-review', 'quokka-walk', 'team-sync']);

    const rows = () => {
      const db = new Database(join(environment.appDirs.config, 'mydata.db'), { readonly: true });
      try {
        return db.prepare('SELECT name FROM transcript ORDER BY name').all().map((r) => r.name);
      } finally {
        db.close();
      }
    };
    await app.clickText('[data-testid=settings-advanced] button', 'Restore from backup...');
    // The attempt is over once it has said why it restored nothing.
    await app.waitFor(
      "return [...document.querySelectorAll('[role=status]')].some((t) => t.innerText.includes('Could not restore the backup'))",
      { timeout: 15000 },
    ).catch(() => {});
    assert.deepEqual(rows(), ['budget-review', 'quokka-walk', 'team-sync']);

    // The backup, edited outside: one meeting less.
    writeFileSync(backup, JSON.stringify(saved.filter((t) => t.name !== 'team-sync')));
    await app.clickText('[data-testid=settings-advanced] button', 'Restore from backup...');
    assert.deepEqual(await poll(rows, (names) => names.length === 2), ['budget-review', 'quokka-walk']);

    // Search holds what is stored now: the removed meeting is found by none of its words.
    await app.press(KEYS.control, 'f');
    await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
    const search = (q) =>
      app.execute(
        `const i = document.querySelector('[data-testid=search-input]'); i.value = arguments[0]; i.dispatchEvent(new Event('input', { bubbles: true }));
         const list = document.querySelector('[data-testid=search-hits]');
         return { query: list?.dataset.query ?? null, hits: [...document.querySelectorAll('[data-testid=search-hit] p')].map((p) => p.innerText),
                  empty: !!document.querySelector('[data-testid=search-empty]') };`,
        [q],
      );
    const budget = await poll(() => search('budget'), (r) => r.query === 'budget' && !r.hits.includes('team-sync'), { timeout: 30000 });
    assert.deepEqual(budget.hits, ['Quarterly budget review']);
    const hiring = await poll(() => search('hiring'), (r) => r.empty, { timeout: 10000 });
    assert.deepEqual([hiring.hits, hiring.empty], [[], true]);
    await app.settled('[data-testid=search-panel]');
    await app.screenshot('palette-after-restore');
    await app.press(KEYS.escape);
    await app.waitFor("return !document.querySelector('[data-testid=search-palette]')");
  });
});
