// The export against the Notion fake, through a handler that sends like the
// shell's HTTP service does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Minutes } from '@ostrel/common';
import { startNotionFake, type NotionFake } from '../../../../tools/fakes/notion-service.mjs';
import { config, STORED_KEY } from '../settings/config';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';
import type { HttpRequest } from '../core/handler-types';
import type { Transcript } from '../core/transcript';
import { addMeeting, localDatePlus } from './export';
import { retryAfterMs } from './client';
import { camelCaseToTitleCase } from './title-case';

const KEY = 'secret_e2e_key_42';
let fake: NotionFake;
let sent: HttpRequest[];
let logs: string[];
// What the credential store holds: the page only knows that a key is there.
let storedKey = '';

function useKey(notionKey: string) {
  storedKey = notionKey;
  config.update((c) => ({ ...c, notionKey: notionKey ? STORED_KEY : '' }));
}

beforeEach(async () => {
  fake = await startNotionFake({ apiKey: KEY });
  sent = [];
  setHandler(platformWith({
    getNotionBaseUrl: async () => fake.url,
    httpFetch: async (request: HttpRequest) => {
      sent.push(request);
      // The shell adds the stored key in place of any the page sent.
      const headers = { ...request.headers, Authorization: `Bearer ${storedKey}` };
      const r = await fetch(request.url, { method: request.method, headers, body: request.body });
      return { status: r.status, statusText: r.statusText, headers: [...r.headers], body: await r.text() };
    },
  }));
  useKey(KEY);
  logs = [];
  for (const m of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, m).mockImplementation((...args: unknown[]) => void logs.push(args.map((a) => JSON.stringify(a)).join(' ')));
  }
});
afterEach(async () => {
  await fake.close();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function minutes(over: Partial<Minutes> = {}): Minutes {
  return {
    title: 'Quarterly planning',
    summary: 'We planned the quarter.',
    sentiment: 'positive',
    actionItems: ['Book the venue', 'Send the agenda'],
    followUp: ['Who pays?'],
    arguments: [],
    mainPoints: ['Budget', 'Hiring'],
    stories: [],
    relatedTopics: ['Offsite'],
    ...over,
  };
}

function transcript(m: Minutes | null, over: Partial<NonNullable<Transcript['meeting']>> = {}, duration = 90): Transcript {
  return {
    id: 't1',
    file: { path: '/rec/a.mp3' } as Transcript['file'],
    name: 'a',
    status: 'transcribed',
    rawOutput: [],
    editedOutput: [],
    duration,
    fileExists: true,
    meeting: { date: '2024-05-01T10:00:00.000Z', attendees: ['You', 'Ada Moreau', 'Nobody'], recording: '/rec/a.mp3', minutes: m, ...over },
  };
}

const pagePosts = () => fake.requestsTo('POST', '/v1/pages/');

describe('sending minutes to Notion', () => {
  it('reads users and databases, then writes the meeting page and one page per action item, with exact headers', async () => {
    vi.useFakeTimers({ now: new Date(2024, 0, 30, 23, 30), toFake: ['Date'] });
    const id = await addMeeting(transcript(minutes()));
    expect(fake.pages.has(id!)).toBe(true);

    expect(sent.map((r) => `${r.method} ${r.url.slice(fake.url.length)}`)).toEqual([
      'GET /v1/users',
      'POST /v1/search',
      'POST /v1/pages/',
      'POST /v1/pages/',
      'POST /v1/pages/',
    ]);
    // No key from the page: the shell adds it.
    expect(sent[0].headers).toEqual({ 'Notion-Version': '2022-06-28' });
    expect(sent[0].body).toBeUndefined();
    for (const r of sent.slice(1)) {
      expect(r.headers).toEqual({ 'Notion-Version': '2022-02-22', 'Content-Type': 'application/json' });
    }
    expect(fake.requestsTo('POST', '/v1/search')[0].body).toEqual({
      filter: { value: 'database', property: 'object' },
      sort: { direction: 'ascending', timestamp: 'last_edited_time' },
    });

    const [meeting, first, second] = pagePosts().map((r) => r.body);
    const text = (content: string) => ({ text: { content } });
    const typed = (content: string) => ({ type: 'text', text: { content } });
    const heading = (content: string) => ({ object: 'block', type: 'heading_2', heading_2: { rich_text: [typed(content)] } });
    const item = (content: string) => ({ numbered_list_item: { rich_text: [text(content)] } });
    expect(meeting).toEqual({
      // The "Events" database edited last.
      parent: { type: 'database_id', database_id: 'db-events-new' },
      properties: {
        title: [text('Quarterly planning')],
        Date: { start: '2024-05-01T10:00:00.000Z' },
        Description: [typed('We planned the quarter.')],
        Duration: 1.5,
        // Exact names only: "You" is not "Youssef Amrani", "Nobody" is nobody.
        Attendees: [
          { object: 'user', id: 'user-you' },
          { object: 'user', id: 'user-ada' },
        ],
      },
      children: [
        heading('Related Topics'),
        item('Offsite'),
        heading('Main Points'),
        item('Budget'),
        item('Hiring'),
        heading('Follow Up'),
        item('Who pays?'),
        heading('Arguments'),
        heading('Stories'),
      ],
    });
    for (const [body, title] of [
      [first, 'Book the venue'],
      [second, 'Send the agenda'],
    ]) {
      expect(body).toEqual({
        parent: { database_id: 'db-tasks' },
        // Three local days on, across the month's end.
        properties: { title: [text(title)], 'Due Date': { start: '2024-02-02' }, Event: [{ id }] },
      });
    }

    const logged = logs.join('\n');
    expect(logged).toContain('addRow');
    for (const secret of [KEY, 'We planned the quarter', 'Book the venue', 'Quarterly planning']) {
      expect(logged).not.toContain(secret);
    }
  });

  it('writes only the meeting page when there are no action items, even without a "Tasks" database', async () => {
    await fake.close();
    fake = await startNotionFake({
      apiKey: KEY,
      databases: [{ object: 'database', id: 'ev', title: [{ plain_text: 'Events' }], last_edited_time: '2024-01-01' }],
    });
    const id = await addMeeting(transcript(minutes({ actionItems: [] }), { date: null, attendees: [] }, 0));
    expect(pagePosts()).toHaveLength(1);
    const body = pagePosts()[0].body;
    expect(body.properties.Attendees).toEqual([]);
    expect(body.properties.Duration).toBe(0);
    expect(Math.abs(Date.parse(body.properties.Date.start) - Date.now())).toBeLessThan(60_000);
    expect(fake.pages.get(id!)!.parent.database_id).toBe('ev');
  });

  it('sends nothing for a transcript without a meeting block or minutes', async () => {
    expect(await addMeeting(transcript(null))).toBeUndefined();
    expect(await addMeeting({ ...transcript(minutes()), meeting: undefined })).toBeUndefined();
    expect(fake.requests).toEqual([]);
  });

  it.each([
    ['a refused key', () => useKey('secret_wrong'), 'Notion key refused'],
    ['no key at all', () => useKey(''), 'No Notion integration key is set'],
    ['no "Tasks" database', () => fake.fail('POST', '/v1/search', { status: 200, text: JSON.stringify({ results: [{ id: 'ev', title: [{ plain_text: 'Events' }] }] }) }), 'No Notion database titled "Tasks"'],
    ['no "Events" database', () => fake.fail('POST', '/v1/search', { status: 200, text: '{"results":[]}' }), 'No Notion database titled "Events"'],
    ['users that are not JSON', () => fake.fail('GET', '/v1/users', { status: 200, text: '<html>gateway</html>' }), 'The Notion users answer is not JSON'],
    ['a search answer without results', () => fake.fail('POST', '/v1/search', { status: 200, text: '{"object":"list"}' }), 'The Notion search answer has no results'],
    ['a failing search', () => fake.fail('POST', '/v1/search', { status: 502 }), 'Search response error 502'],
  ])('fails before any write on %s', async (_name, arrange, message) => {
    arrange();
    await expect(addMeeting(transcript(minutes()))).rejects.toThrow(message);
    expect(pagePosts()).toEqual([]);
  });

  it('fails with the status of a refused meeting page or action item, and keeps what was written', async () => {
    fake.fail('POST', '/v1/pages/', { status: 400 });
    await expect(addMeeting(transcript(minutes()))).rejects.toThrow('Post meeting response error 400');
    expect(fake.pages.size).toBe(0);

    await fake.close();
    fake = await startNotionFake({ apiKey: KEY });
    fake.fail('POST', '/v1/pages/', { status: 500, after: 2 });
    await expect(addMeeting(transcript(minutes()))).rejects.toThrow('Post action item response error 500');
    // The meeting page and the first item stay; the second item was refused; no third request.
    expect(pagePosts()).toHaveLength(3);
    expect(fake.pages.size).toBe(2);
  });

  it('waits as a 429 asks, then carries on', async () => {
    fake.fail('POST', '/v1/pages/', { status: 429, headers: { 'retry-after': '0.3' } }, 2);
    const started = Date.now();
    const id = await addMeeting(transcript(minutes()));
    expect(Date.now() - started).toBeGreaterThanOrEqual(550);
    expect(fake.pages.size).toBe(3);
    expect(fake.pages.get(id!)).toBeDefined();
  });

  it('gives up on a rate limit after a bounded number of tries', async () => {
    fake.fail('POST', '/v1/pages/', { status: 429, headers: { 'retry-after': '0' } }, 50);
    await expect(addMeeting(transcript(minutes()))).rejects.toThrow('Post meeting response error 429');
    expect(pagePosts()).toHaveLength(5);
  });

  it('exports long texts and long lists whole: texts in pieces of 2,000, blocks beyond 100 appended', async () => {
    const summary = 'word '.repeat(1000);
    const items = Array.from({ length: 150 }, (_, i) => `Point ${i + 1} ` + 'x'.repeat(i === 7 ? 4500 : 10));
    const id = await addMeeting(transcript(minutes({ summary, mainPoints: items, actionItems: ['é'.repeat(2500)] })));
    const page = fake.pages.get(id!)!;
    const description = page.properties.Description;
    expect(description.map((p: { text: { content: string } }) => p.text.content.length)).toEqual([2000, 2000, 1000]);
    expect(description.map((p: { text: { content: string } }) => p.text.content).join('')).toBe(summary);

    // 5 headings, 1 related topic, 150 main points, 1 follow-up.
    expect(page.children).toHaveLength(157);
    const appended = fake.requests.filter((r) => r.method === 'PATCH');
    expect(appended.map((r) => [r.path, r.body.children.length])).toEqual([[`/v1/blocks/${id}/children`, 57]]);
    const points = page.children.filter((b: { numbered_list_item?: unknown }) => b.numbered_list_item).slice(1, 151);
    const texts = points.map((b: { numbered_list_item: { rich_text: { text: { content: string } }[] } }) =>
      b.numbered_list_item.rich_text.map((r) => r.text.content).join(''),
    );
    expect(texts).toEqual(items);
    const task = [...fake.pages.values()].find((p) => p.parent.database_id === 'db-tasks')!;
    expect(task.properties.title.map((r: { text: { content: string } }) => r.text.content).join('')).toBe('é'.repeat(2500));
  });
});

describe('helpers', () => {
  it.each([
    ['relatedTopics', 'Related Topics'],
    ['followUp', 'Follow Up'],
    ['a1b', 'A1b'],
    ['a b', 'A  b'],
    ['', ''],
    ['stories', 'Stories'],
  ])('camelCaseToTitleCase(%j) is %j', (input, output) => {
    expect(camelCaseToTitleCase(input)).toBe(output);
  });

  it.each([
    [new Date(2024, 1, 27, 12), '2024-03-01'],
    [new Date(2023, 11, 30, 0, 5), '2024-01-02'],
  ])('three local days after %s is %s', (from, day) => {
    expect(localDatePlus(3, from)).toBe(day);
  });

  it.each([
    [[['Retry-After', '2']], 2000],
    [[['retry-after', '0.25']], 250],
    [[], 1000],
    [[['Retry-After', 'soon']], 1000],
    [[['Retry-After', new Date(10_000).toUTCString()]], 9000],
  ] as [[string, string][], number][])('Retry-After %j waits %i ms', (headers, ms) => {
    expect(retryAfterMs({ status: 429, statusText: '', headers, body: '' }, 1000)).toBe(ms);
  });
});
