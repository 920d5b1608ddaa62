// The summarizer in the real page: minutes streamed from the loopback chat
// fake through the shell's chat route, which sends the stored key in place
// of anything the page has, and a stop that ends the upstream request. The
// shell sends to the fake only because the run is driven by an automation
// session.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { useApp } from './harness.mjs';
import { bundlePage, inRoadPage } from './page_bundle.mjs';

const KEY = 'sk-e2e-key';
// What the page passes as the key: the settings hold a stand-in, or a key just typed.
const PAGE_KEY = 'sk-typed-in-the-page';
let fake;
let page;

before(async () => {
  page = await bundlePage(join(import.meta.dirname, 'tools/road_page.ts'), 'Road');
});

const fixture = useApp({
  keyring: true,
  async prepare(environment) {
    fake = await startChatFake({ apiKey: KEY });
    environment.env.OSTREL_CHAT_BASE_URL = fake.baseUrl;
  },
});

// The key as the settings pane stores it; the page cannot read it back.
let stored;
const storeKey = () =>
  (stored ??= fixture.call('plugin:secrets|set', { name: 'api-key', value: KEY }).then((r) => assert.deepEqual(r, { ok: true, value: null })));

after(async () => {
  await fake?.close();
});

// Runs `body` in the page with the bundle loaded and the handler installed;
// `body` ends by calling done(value).
const inPage = (body, args = []) => inRoadPage(fixture.app, page, body, args);

test('minutes stream in from the chat service through the shell', async () => {
  await storeKey();
  const deltas = ['## Title\n', 'Road ', 'check\n', '## Summary\n', 'We recorded', ' and ', 'summarized.\n'];
  deltas.push('## Action Items\n', ...Array.from({ length: 8 }, (_, i) => `- step ${i + 1}\n`));
  // The stream holds after three steps until the page has parsed some of them, however slow the machine.
  let release = () => {};
  const released = new Promise((resolve) => (release = resolve));
  fake.answer({ delayMs: 15, deltas, gate: { after: deltas.length - 5, until: released } });
  const started = await inPage(
    `
    window.__seen = [];
    window.__run = Road.summarize('e2e', '[00:00:01.000 - 00:00:04.000] We walked the recording road.', 'You', 'seconds',
      args[0], 'gpt-3.5-turbo', 'meetingMinutes', (m) => window.__seen.push(m.actionItems.length))
      .then((result) => ({ result }), (e) => ({ error: String((e && e.message) || e) }));
    done({});
  `,
    [PAGE_KEY],
  );
  assert.equal(started.error, undefined, started.error);
  try {
    await fixture.app.waitFor('return window.__seen.some((n) => n > 0 && n < 8)', { timeout: 30000 });
  } finally {
    release();
  }
  const r = await fixture.app.executeAsync(
    'const done = arguments[arguments.length - 1]; window.__run.then((r) => done({ ...r, seen: window.__seen }));',
  );
  assert.equal(r.error, undefined, r.error);
  assert.deepEqual(r.result, {
    title: 'Road check',
    summary: ' We recorded and summarized.',
    sentiment: '',
    actionItems: Array.from({ length: 8 }, (_, i) => `step ${i + 1}`),
    followUp: [],
    arguments: [],
    mainPoints: [],
    stories: [],
    relatedTopics: [],
  });
  // The empty record, partial parses while the answer streamed, the end.
  assert.equal(r.seen[0], 0);
  assert.ok(r.seen.length >= 4, `records: ${r.seen}`);
  assert.ok(
    r.seen.some((n) => n > 0 && n < 8),
    `no partial record: ${r.seen}`,
  );
  // The shell sent it, with the stored key; nothing of the page's key left the page.
  const request = fake.requests.at(-1);
  assert.equal(request.headers.authorization, `Bearer ${KEY}`);
  assert.equal(request.body.stream, true);
  assert.equal(request.headers.origin, undefined);
  assert.ok(!JSON.stringify(fake.requests).includes(PAGE_KEY));
});

test('a stop ends the streamed request, and the failure reaches the caller', async () => {
  await storeKey();
  fake.answer({ hang: true, deltas: ['## Summary\n', 'Half', ' an', ' answer', ' so far'] });
  const index = fake.requests.length;
  const r = await inPage(
    `
    const seen = [];
    let stopped;
    try {
      await Road.summarize('e2e', 'text', '', 'seconds', args[0], 'gpt-3.5-turbo', 'meetingMinutes', (m) => {
        seen.push(m.summary);
        if (m.summary && stopped === undefined) stopped = Road.stopSummary('Stopped from the test');
      });
      done({ seen, stopped, ended: 'without failure' });
    } catch (e) {
      done({ seen, stopped, failure: String(e.message), again: Road.stopSummary() });
    }
  `,
    [PAGE_KEY],
  );
  assert.equal(r.error, undefined, r.error);
  assert.equal(r.failure, 'Stopped from the test');
  assert.equal(r.stopped, true);
  assert.equal(r.again, false);
  assert.ok(r.seen.includes(' Half an answer so far'), JSON.stringify(r.seen));
  const closed = await fake.waitForClose(index);
  assert.equal(closed.finished, false);
});
