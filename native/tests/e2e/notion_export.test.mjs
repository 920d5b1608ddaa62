// A meeting's minutes sent to the notes service from the real page: the
// meeting chart's export through the shell's HTTP service to a loopback
// fake, the page id kept on the transcript in mydata.db, and a refused key
// that leaves no page behind.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import Database from 'better-sqlite3';

import { startNotionFake } from '../../../tools/fakes/notion-service.mjs';
import { useApp } from './harness.mjs';
import { bundlePage } from './page_bundle.mjs';

const KEY = 'secret_e2e_notion_key';
const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, file TEXT, rawOutput TEXT, editedOutput TEXT, name TEXT, ' +
  'status TEXT, duration REAL, meeting TEXT, eventId TEXT, fileExists BOOLEAN NOT NULL, notionMeetingId TEXT, output TEXT)';
const MINUTES = {
  title: 'Offsite planning',
  summary: 'We chose a venue and a date.',
  sentiment: 'positive',
  actionItems: ['Book the venue', 'Send the agenda'],
  followUp: ['Who pays for travel?'],
  arguments: [],
  mainPoints: ['Venue by the lake'],
  stories: [],
  relatedTopics: ['Budget'],
};

let page;
let fake;
let database;

before(async () => {
  page = await bundlePage(join(import.meta.dirname, 'tools/notion_page.ts'), 'Notion');
});
after(() => fake?.close());

const fixture = useApp({
  keyring: true,
  async prepare(environment) {
    fake = await startNotionFake({ apiKey: KEY });
    environment.env.OSTREL_NOTION_BASE_URL = fake.url;
    database = join(environment.appDirs.config, 'mydata.db');
    const db = new Database(database);
    db.exec(CREATE);
    const path = join(environment.appDirs.cache, 'recordings', 'offsite.mp3');
    const lines = JSON.stringify(['[00:00:00.000 - 00:00:02.000] We should book the venue.']);
    db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)').run(
      'id-offsite', JSON.stringify({ blobUrl: null, originalPath: path }), lines, lines, 'offsite', 'transcribed', 90,
      JSON.stringify({ date: '2024-05-01T10:00:00.000Z', attendees: ['You', 'Ada Moreau'], recording: path, minutes: MINUTES }),
      null, 'true', null, null);
    db.close();
  },
});

const inPage = (body, args = []) =>
  fixture.app.executeAsync(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const M = window.notionBundle;
    (async () => { ${body} })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
    args,
  );

const exporterState = () => inPage("done(['ready', 'exporting', 'complete', 'error'].find((s) => window.notionState().matches('assistant.exporter.' + s)) ?? null);");

async function exportOnce(expected) {
  await inPage("M.assistantSend({ type: 'START_EXPORTING', destination: 'notion' }); done(null);");
  for (let i = 0; i < 200; i++) {
    const state = await exporterState();
    if (state === expected) return;
    if (state !== 'exporting' && i > 5) assert.fail(`the export ended in ${state}`);
    await sleep(50);
  }
  assert.fail('the export did not end');
}

// The key as the settings pane stores it: in the keyring, which the shell
// reads when it sends; the page holds only the stand-in.
const storeKey = async (value) =>
  assert.deepEqual(await fixture.call('plugin:secrets|set', { name: 'notion-key', value }), { ok: true, value: null });

test('"Send to Notion" writes the pages through the shell and keeps the page id on the transcript', async () => {
  await storeKey(KEY);
  const installed = await fixture.app.executeAsync(
    page +
      `
    const done = arguments[arguments.length - 1];
    (async () => {
      const lib = new Notion.NativeLib();
      await lib.initialize();
      Notion.setHandler(lib);
      await lib.loadFromDB();
      Notion.config.update((c) => ({ ...c, notionKey: arguments[0] }));
      const key = arguments[1];
      window.notionKeyInPage = () => {
        let held;
        Notion.config.subscribe((c) => (held = c))();
        return JSON.stringify(held).includes(key);
      };
      let current;
      Notion.assistantState.subscribe((s) => (current = s));
      window.notionBundle = Notion;
      window.notionState = () => current;
      done(true);
    })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
    ['\u2022'.repeat(12), KEY],
  );
  assert.equal(installed, true, JSON.stringify(installed));
  await inPage(`
    let list; M.transcripts.subscribe((v) => (list = v.list))();
    const [transcript] = list.values();
    M.assistantSend({ type: 'LOAD_MEDIA', file: transcript.file });
    done(null);
  `);
  await fixture.app.waitFor("return window.notionState().matches('assistant')");

  // A rate limit on the first action item is waited out.
  fake.fail('POST', '/v1/pages/', { status: 429, headers: { 'retry-after': '1' }, after: 1 });
  await exportOnce('complete');

  const posts = fake.requestsTo('POST', '/v1/pages/');
  assert.equal(posts.length, 4);
  const [meeting, ...items] = posts.map((r) => r.body);
  assert.equal(meeting.parent.database_id, 'db-events-new');
  assert.deepEqual(meeting.properties.Attendees, [
    { object: 'user', id: 'user-you' },
    { object: 'user', id: 'user-ada' },
  ]);
  assert.equal(meeting.properties.Duration, 1.5);
  assert.deepEqual(
    items.map((b) => b.properties.title[0].text.content),
    ['Book the venue', 'Book the venue', 'Send the agenda'],
  );
  // The key reached the service, added by the shell; the page never held it.
  assert.equal(await fixture.app.execute('return window.notionKeyInPage()'), false);
  // The headers as the shell sent them: ours and the transport's, nothing else.
  const transport = ['host', 'accept', 'accept-encoding', 'content-length'];
  const [users] = fake.requestsTo('GET', '/v1/users');
  assert.equal(users.headers.authorization, `Bearer ${KEY}`);
  assert.equal(users.headers['notion-version'], '2022-06-28');
  assert.deepEqual(Object.keys(users.headers).filter((h) => !transport.includes(h)).sort(), ['authorization', 'notion-version']);
  for (const r of [fake.requestsTo('POST', '/v1/search')[0], ...fake.requestsTo('POST', '/v1/pages/')]) {
    assert.equal(r.headers['notion-version'], '2022-02-22');
    assert.equal(r.headers['content-type'], 'application/json');
    assert.deepEqual(Object.keys(r.headers).filter((h) => !transport.includes(h)).sort(), ['authorization', 'content-type', 'notion-version']);
  }

  const pageId = [...fake.pages.values()].find((p) => p.parent.database_id === 'db-events-new').id;
  let row;
  for (let i = 0; i < 100 && !row?.notionMeetingId; i++) {
    await sleep(100);
    const db = new Database(database, { readonly: true });
    row = db.prepare('SELECT notionMeetingId FROM transcript WHERE id = ?').get('id-offsite');
    db.close();
  }
  assert.equal(row.notionMeetingId, pageId);
});

test('a refused key ends the export in error before anything is written', async () => {
  const before = fake.pages.size;
  await storeKey('secret_revoked');
  await exportOnce('error');
  assert.equal(fake.pages.size, before);
  assert.equal(fake.requests.at(-1).path, '/v1/users');
});
