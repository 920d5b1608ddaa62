#!/usr/bin/env node
// Exporting minutes with 40 action items from the real page through the
// shell's HTTP service to the notes fake, limited to 3 requests a second the
// way the real service limits integrations: the export as built (one item at
// a time, waiting out each 429 as Retry-After asks) beside posting every
// item at once after the same meeting page, which is how the items were
// first sent: its wall time, its 429s, and whether every item arrived.
import { join } from 'node:path';

import { startNotionFake } from '../../tools/fakes/notion-service.mjs';
import { AppSession, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { bundlePage } from '../../native/tests/e2e/page_bundle.mjs';
import { installPage, pageRunner } from '../page_script.mjs';

const KEY = 'secret_bench_notion';
const ITEMS = 40;
const PER_SECOND = 3;

const fake = await startNotionFake({ apiKey: KEY });
const environment = await startEnvironment();
environment.env.OSTREL_NOTION_BASE_URL = fake.url;
const page = await bundlePage(join(ROOT, 'bench/notion/page-entry.ts'), 'NotionBench');
const app = await AppSession.start(environment);

const minutes = {
  title: 'Bench meeting',
  summary: 'Forty things to do.',
  sentiment: 'neutral',
  actionItems: Array.from({ length: ITEMS }, (_, i) => `Action item ${i + 1}`),
  followUp: [],
  arguments: [],
  mainPoints: ['One point'],
  stories: [],
  relatedTopics: [],
};

const run = pageRunner(app, 'NotionBench', 'N');

try {
  await app.openApp();
  const setup = 'NotionBench.config.update((c) => ({ ...c, notionKey: args[0] }));';
  await installPage(app, page, 'NotionBench', setup, [KEY]);
  const transcript = {
    id: 'bench',
    file: { path: '/bench.mp3' },
    name: 'bench',
    status: 'transcribed',
    rawOutput: [],
    editedOutput: [],
    duration: 600,
    fileExists: true,
    meeting: { date: '2024-05-01T10:00:00.000Z', attendees: ['You'], recording: '/bench.mp3', minutes },
  };

  // As built.
  fake.setRateLimit({ perSecond: PER_SECOND, retryAfter: '1' });
  fake.stats.rateLimited = 0;
  let pages = fake.pages.size;
  const built = await run(
    `
    const t = performance.now();
    try {
      await N.addMeeting(args[0]);
      done({ ms: performance.now() - t, ok: true });
    } catch (e) {
      done({ ms: performance.now() - t, ok: false, failure: String(e.message || e) });
    }
  `,
    [transcript],
  );
  const builtItems = fake.pages.size - pages - 1;
  const builtLimited = fake.stats.rateLimited;

  // Every item at once, after the same meeting page.
  await new Promise((r) => setTimeout(r, 1100));
  fake.setRateLimit({ perSecond: PER_SECOND, retryAfter: '1' });
  fake.stats.rateLimited = 0;
  pages = fake.pages.size;
  const peer = await run(
    `
    const [items, tasks] = args;
    const base = await N.notionBaseUrl();
    const t = performance.now();
    const meeting = await N.postNotion(base + '/v1/pages/', { parent: { type: 'database_id', database_id: 'db-events-new' }, properties: {} });
    const id = JSON.parse(meeting.body).id;
    const answers = await Promise.all(items.map((item) => N.postNotion(base + '/v1/pages/', {
      parent: { database_id: tasks },
      properties: { title: [{ text: { content: item } }], Event: [{ id }] },
    })));
    const failed = answers.find((a) => a.status !== 200);
    done({ ms: performance.now() - t, ok: !failed, failure: failed ? 'Post action item response error ' + failed.status : '' });
  `,
    [minutes.actionItems, 'db-tasks'],
  );
  const peerItems = fake.pages.size - pages - 1;
  const peerLimited = fake.stats.rateLimited;

  const secs = (x) => `${(x / 1000).toFixed(2)} s`;
  console.log(`notes export: ${ITEMS} action items, the fake limited to ${PER_SECOND} requests a second`);
  console.log(
    `  one at a time, waiting out 429s: ${secs(built.ms)}, ${builtLimited} answered 429, ${builtItems}/${ITEMS} items, ${built.ok ? 'complete' : 'failed: ' + built.failure}`,
  );
  console.log(
    `  peer, all items at once:         ${secs(peer.ms)}, ${peerLimited} answered 429, ${peerItems}/${ITEMS} items, ${peer.ok ? 'complete' : 'failed: ' + peer.failure}`,
  );
  // Users, search, the meeting page and the items; the first second's worth goes at once.
  const requests = ITEMS + 3;
  console.log(
    `  the floor at ${PER_SECOND}/s for ${requests} requests: ${secs(((requests - PER_SECOND) / PER_SECOND) * 1000)}`,
  );
} finally {
  await app.stop();
  await environment.stop();
  await fake.close();
}
