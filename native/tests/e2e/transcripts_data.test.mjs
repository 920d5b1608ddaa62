// The page's start-up against a fake maker's service on loopback: the user
// check with bearer token and client id, the transcripts from a seeded
// mydata.db, offline when the service fails, and a sign-in link from a
// second launch that the user confirms; a restore from a backup that
// would remove meetings or holds one too large to keep; and a restore that
// a kill cut short after its swap, finished at the next start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import Database from 'better-sqlite3';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { AppSession, BINARY, CALL_SCRIPT, KEYS, poll, useApp } from './harness.mjs';

const user = (name, id) => ({
  createdAt: '2024-01-01',
  deletedAt: '',
  email: `${name}@example.test`,
  firstName: name,
  id,
  idToken: `tok-${name}-e2e`,
  lastName: 'Test',
});
const ADA = user('ada', 'user-ada');
const GRACE = user('grace', 'user-grace');

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';

function seedDatabase(environment, names) {
  const db = new Database(join(environment.appDirs.config, 'mydata.db'));
  db.exec(CREATE);
  const insert = db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
  for (const [i, name] of names.entries()) {
    const path = join(environment.appDirs.cache, 'recordings', `${name}.mp3`);
    const lines = JSON.stringify([`[00:00:0${i}.000 - 00:00:0${i + 1}.000] ${name} line`]);
    insert.run(`id-${name}`, JSON.stringify({ blobUrl: null, originalPath: path }), lines, lines, name, 'transcribed', 60 + i,
      JSON.stringify({ date: `2024-05-0${i + 1}T10:00:00.000Z`, attendees: ['You'], recording: path, minutes: null }),
      null, 'true', null, null);
  }
  db.close();
}

function seedUser(environment, fakeUrl) {
  environment.writeStore('.settings.dat', { 'api-endpoint': fakeUrl });
  // A token left in the plain file moves to the keyring when it is read.
  environment.signIn(ADA);
}

// The service's tree lists every stored meeting under "meetings", a plain group.
const MEETINGS_TREE = {
  nodes: [
    {
      kind: 'ListViewNav',
      key: 'main',
      label: '',
      link: '',
      icon: '',
      nodes: [{ kind: 'ListViewNav', key: 'meetings', label: 'Meetings', link: '', icon: '', nodes: [] }],
    },
  ],
};

const meetingCount = (app) =>
  app.execute('return String(document.querySelectorAll(\'[data-node-key=meetings] [data-node-key^="docs."]\').length)');

/** The signed-in user's name as the account menu shows it, or '' when it offers "Sign in". */
async function signedInAs(app) {
  await app.click('[data-testid=account-menu]');
  await app.waitFor("return document.querySelector('[role=menu]')");
  const first = await app.execute("return document.querySelector('[role=menuitem]').textContent.trim()");
  await app.click('[data-testid=account-menu]');
  await app.waitFor("return !document.querySelector('[role=menu]')");
  return first === 'Sign in' ? '' : first;
}

async function waitFor(read, expected) {
  assert.equal(await poll(read, (value) => value === expected, { timeout: 15000 }), expected);
}

const nameOf = (u) => `${u.firstName} ${u.lastName}`;

describe('a signed-in start', () => {
  let fake;
  before(async () => {
    fake = await startMakerService({ users: [ADA, GRACE] });
    fake.sidebar = MEETINGS_TREE;
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    prepare(environment) {
      seedUser(environment, fake.url);
      seedDatabase(environment, ['standup', 'planning']);
      const answers = join(environment.home, 'dialog-answers.json');
      writeFileSync(answers, JSON.stringify([true]));
      environment.env.OSTREL_DIALOG_ANSWERS = answers;
    },
  });

  test('checks the user with the service from the page and shows the stored meetings', async () => {
    const { app, environment } = fixture;
    await waitFor(() => meetingCount(app), '2');
    await waitFor(() => signedInAs(app), nameOf(ADA));
    const [check] = fake.requestsTo('/api/private/user');
    assert.equal(check.headers.authorization, `Bearer ${ADA.idToken}`);
    assert.equal(check.headers['x-client-id'], 'ostrel.macos');
    assert.equal(check.headers.origin, 'app://localhost');
    // The token went to the keyring and left the plain file.
    const secret = await app.executeAsync(CALL_SCRIPT, ['plugin:secrets|get', { name: 'idToken' }]);
    assert.deepEqual(secret, { ok: true, value: ADA.idToken });
    const stored = JSON.parse(readFileSync(join(environment.appDirs.data, '.user.dat'), 'utf8'));
    assert.equal(stored.item.idToken, '');
    await fixture.app.screenshot('transcripts-signed-in-start');
  });

  test('a second launch with a sign-in link, once confirmed, puts the new token in the keyring', async () => {
    const { app, environment } = fixture;
    const link = `ostrel://auth?idToken=${GRACE.idToken}`;
    await promisify(execFile)(BINARY, [link], { env: environment.env, timeout: 10000 });
    await waitFor(() => signedInAs(app), nameOf(GRACE));
    const secret = await app.executeAsync(CALL_SCRIPT, ['plugin:secrets|get', { name: 'idToken' }]);
    assert.deepEqual(secret, { ok: true, value: GRACE.idToken });
    assert.deepEqual(bearersOf(fake, '/api/private/user').at(-1), `Bearer ${GRACE.idToken}`);
    await fixture.app.screenshot('transcripts-after-sign-in-link');
  });
});

const bearersOf = (fake, path) => fake.requestsTo(path).map((r) => r.headers.authorization);

describe('a start while the service fails', () => {
  let fake;
  before(async () => {
    fake = await startMakerService({ users: [ADA] });
    fake.sidebar = MEETINGS_TREE;
    fake.script({ path: '/api/private/user', status: 500, body: { error: 'down' }, times: 5 });
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    prepare(environment) {
      seedUser(environment, fake.url);
      seedDatabase(environment, ['offline-a', 'offline-b', 'offline-c']);
    },
  });

  test('keeps the user and still loads the meetings', async () => {
    const { app } = fixture;
    await waitFor(() => meetingCount(app), '3');
    await waitFor(() => signedInAs(app), nameOf(ADA));
    assert.equal(fake.requestsTo('/api/private/user').length, 1);
    await fixture.app.screenshot('transcripts-service-down');
  });
});

// A restore from Settings › Advanced, as a user runs it: the file picked and
// the question answered through the scripted dialogs.
describe('restoring a backup', () => {
  const SETTINGS_TREE = {
    nodes: [
      ...MEETINGS_TREE.nodes,
      {
        kind: 'ListViewNav',
        key: 'configuration',
        label: '',
        link: '',
        icon: '',
        nodes: [{ kind: 'ListViewNavItem', key: 'configuration/settings', label: 'Settings', link: '/configuration/settings', icon: 'settings-outline', nodes: [] }],
      },
    ],
  };
  let fake;
  let answers;
  let legacy;
  before(async () => {
    fake = await startMakerService({ users: [ADA] });
    fake.sidebar = SETTINGS_TREE;
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    prepare(environment) {
      seedUser(environment, fake.url);
      seedDatabase(environment, ['kept-a', 'kept-b']);
      answers = join(environment.home, 'dialog-answers.json');
      writeFileSync(answers, '[]');
      environment.env.OSTREL_DIALOG_ANSWERS = answers;
      legacy = join(environment.appDirs.cache, 'save-data.json');
      writeFileSync(legacy, '[{"id":"as-it-was"}]');
    },
  });

  const storedNames = (environment) => {
    const db = new Database(join(environment.appDirs.config, 'mydata.db'), { readonly: true });
    try {
      return db.prepare('SELECT name FROM transcript ORDER BY name').all().map((r) => r.name);
    } finally {
      db.close();
    }
  };
  const tables = (environment) => {
    const db = new Database(join(environment.appDirs.config, 'mydata.db'), { readonly: true });
    try {
      return db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all().map((r) => r.name);
    } finally {
      db.close();
    }
  };
  const toasts = (app) => app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText.trim())");

  // The scripted dialogs take the file's answers in order over the app's whole run.
  let given = [];
  async function restoreFrom(app, backup, ...more) {
    given = [...given, backup, ...more];
    writeFileSync(answers, JSON.stringify(given));
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]').innerText.includes('Settings')", { timeout: 15000 });
    await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
    await app.waitFor("return document.querySelector('[data-testid=config-pane]')");
    await app.clickText('[data-testid=settings-tab]', 'Advanced');
    await app.clickText('[data-testid=settings-advanced] button', 'Restore from backup...');
  }

  test('an empty list asks first; Cancel keeps the table, the meetings shown and save-data.json', async () => {
    const { app, environment } = fixture;
    await waitFor(() => meetingCount(app), '2');
    const empty = join(environment.home, 'empty-backup.json');
    writeFileSync(empty, '[]');
    await restoreFrom(app, empty, false);
    await poll(() => app.logs.join(''), (logs) => logs.includes('Restore cancelled; nothing was changed'), { timeout: 15000 });
    assert.deepEqual(storedNames(environment), ['kept-a', 'kept-b']);
    assert.deepEqual(tables(environment), ['transcript']);
    assert.equal(readFileSync(legacy, 'utf8'), '[{"id":"as-it-was"}]');
    assert.equal(await meetingCount(app), '2');
    assert.deepEqual(await toasts(app), []);
    await app.screenshot('restore-empty-list-cancelled');
  });

  test('a meeting over 32 MiB is named and left out, the rest restored; all of it loads after a restart', async () => {
    const { environment } = fixture;
    let { app } = fixture;
    const meeting = (name, text) => {
      const path = join(environment.appDirs.cache, 'recordings', `${name}.mp3`);
      return {
        id: `id-${name}`, file: { blobUrl: null, originalPath: path }, name, status: 'transcribed', duration: 60,
        rawOutput: [`[00:00:00.000 - 00:00:04.000] ${text}`], editedOutput: [`[00:00:00.000 - 00:00:04.000] ${text}`],
        meeting: { date: '2025-05-02T10:00:00.000Z', attendees: ['You'], recording: path, minutes: null }, fileExists: true,
      };
    };
    const restored = [meeting('restored-a', 'first'), meeting('restored-b', 'second')];
    const backup = join(environment.home, 'large-backup.json');
    writeFileSync(backup, JSON.stringify([restored[0], meeting('all-hands', 'x'.repeat(17 << 20)), restored[1]]));
    // As many meetings as are stored, but other ones: it asks, and is told yes.
    await restoreFrom(app, backup, true);
    const named = 'Over 32 MiB, not restored: "all-hands" (the backup keeps it); the rest was restored';
    assert.ok((await poll(() => toasts(app), (shown) => shown.includes(named), { timeout: 60000 })).includes(named));
    assert.deepEqual(storedNames(environment), ['restored-a', 'restored-b']);
    assert.deepEqual(tables(environment), ['transcript']);
    assert.deepEqual(JSON.parse(readFileSync(legacy, 'utf8')), restored);
    await waitFor(() => meetingCount(app), '2');
    await app.screenshot('restore-meeting-over-limit');

    // A restart: the same files, a new app; everything stored loads, and nothing is said against it.
    await app.stop();
    fixture.app = app = await AppSession.start(environment);
    await app.openApp();
    await waitFor(() => meetingCount(app), '2');
    assert.deepEqual(await toasts(app), []);
    await app.screenshot('restore-after-restart');
  });
});

/** The pids of the processes named `name` whose parent is `parent`. */
function children(parent, name) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(parent)]).toString();
  return out
    .split('\n')
    .map((l) => l.trim().split(/\s+/))
    .filter(([pid, comm]) => pid && comm === name)
    .map(([pid]) => Number(pid));
}

// A kill after the swap of a restore: the new library is in the table, the
// old one still beside it, save-data.json and search on the old one, and a
// temp file of save-data.json half written. The state is made exactly, from
// a real run killed with SIGKILL, so the test does not race the restore.
describe('a restore a kill cut short after its swap', () => {
  let fake;
  before(async () => {
    fake = await startMakerService({ users: [ADA] });
    fake.sidebar = MEETINGS_TREE;
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    prepare(environment) {
      seedUser(environment, fake.url);
      seedDatabase(environment, ['old-a', 'old-b', 'old-c']);
    },
  });
  const dbPath = (environment) => join(environment.appDirs.config, 'mydata.db');
  const tables = (environment) => {
    const db = new Database(dbPath(environment), { readonly: true });
    try {
      return db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all().map((r) => r.name);
    } finally {
      db.close();
    }
  };
  const hitIds = async (call, query) => {
    const found = await call('search_transcripts', { queryStr: query, limit: 10 });
    assert.equal(found.ok, true, found.error);
    return found.value.map((hit) => hit.id[0]).sort();
  };

  test('the next start keeps the new library, rewrites save-data.json and search from it, and removes the temp file', async () => {
    const { environment, call } = fixture;
    let { app } = fixture;
    const recording = (name) => join(environment.appDirs.cache, 'recordings', `${name}.mp3`);
    await waitFor(() => meetingCount(app), '3');
    // The old library in search, as the page indexes it.
    const added = await call('add_transcripts', {
      documents: ['old-a', 'old-b', 'old-c'].map((name) => ({
        id_str: recording(name), title_str: name, content_str: `${name} line`, sentiment_str: '', summary_str: '',
        action_items_str: '', follow_up_str: '', arguments_str: '', related_topics_str: '', main_points_str: '', stories_str: '',
      })),
    });
    assert.deepEqual(added, { ok: true, value: 'Added 3 documents' });
    assert.deepEqual(await hitIds(call, 'old'), ['old-a', 'old-b', 'old-c'].map(recording).sort());

    const [ostrel] = children(app.driver.pid, 'ostrel');
    assert.ok(ostrel, 'the app runs under the driver');
    process.kill(ostrel, 'SIGKILL');
    await app.stop();

    // What the kill left: the swap done, nothing after it.
    const db = new Database(dbPath(environment));
    db.exec('ALTER TABLE transcript RENAME TO transcript_replaced');
    db.close();
    seedDatabase(environment, ['fresh-x', 'fresh-y']);
    const legacy = join(environment.appDirs.cache, 'save-data.json');
    writeFileSync(legacy, JSON.stringify([{ id: 'id-old-a' }, { id: 'id-old-b' }, { id: 'id-old-c' }]));
    const temp = join(environment.appDirs.cache, '.save-data.json.tmp-Kq3x9Z');
    writeFileSync(temp, '[{"id":"id-fresh-x","file":{"originalPa');

    fixture.app = app = await AppSession.start(environment);
    await app.openApp();
    await waitFor(() => meetingCount(app), '2');
    assert.deepEqual(await poll(() => tables(environment), (t) => t.length === 1, { timeout: 30000 }), ['transcript']);
    const copy = await poll(
      () => JSON.parse(readFileSync(legacy, 'utf8')).map((t) => t.id),
      (ids) => ids.length === 2,
      { timeout: 30000 },
    );
    assert.deepEqual(copy.sort(), ['id-fresh-x', 'id-fresh-y']);
    assert.equal(existsSync(temp), false, 'the half-written temp file is gone');
    assert.deepEqual(readdirSync(environment.appDirs.cache).filter((n) => n.includes('.tmp-')), []);
    assert.deepEqual(await hitIds(call, 'old'), []);
    assert.deepEqual(await hitIds(call, 'fresh'), ['fresh-x', 'fresh-y'].map(recording).sort());

    // As the user meets it: the palette finds the new meetings only.
    await app.press(KEYS.control, 'f');
    await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
    await app.type('[data-testid=search-input]', 'fresh');
    await app.waitFor("return document.querySelector('[data-testid=search-hits]')?.dataset.query === 'fresh'", { timeout: 10000 });
    const names = await app.execute("return [...document.querySelectorAll('[data-testid=search-hit] p')].map((p) => p.innerText).sort()");
    assert.deepEqual(names, ['fresh-x', 'fresh-y']);
    await app.settled('[data-testid=search-panel]');
    await app.screenshot('restore-cut-short-finished');
  });
});
