// The summarizer against the loopback chat fake: real HTTP, real SSE, the
// real chat client.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Minutes } from '@ostrel/common';
import { startChatFake, type ChatFake, type FakeChatAnswer } from '../../../../tools/fakes/chat-service.mjs';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';
import { emptyMinutes, type SummaryRecord } from './records';
import { stopSummary, summarize, summarizeTranscript } from './summarize';

// The client library loads on first use: load it with the file, outside any one test's time limit.
await Promise.all([import('openai'), import('./markdown'), import('./chat-functions')]);

const KEY = 'sk-test-key';
let fake: ChatFake;
let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
const lines = (spy: ReturnType<typeof vi.spyOn>): string[] =>
  spy.mock.calls.map((c: unknown[]) => c.map(String).join(' '));

beforeEach(async () => {
  fake = await startChatFake();
  setHandler(platformWith({ getChatBaseUrl: async () => fake.baseUrl }));
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await fake.close();
  vi.restoreAllMocks();
});

const minutesRun = (
  content: string,
  handler: (r: SummaryRecord) => void,
  options: { signal?: AbortSignal } = {},
) =>
  summarize(
    'Weekly',
    content,
    'You, Ada',
    'seconds',
    KEY,
    'gpt-3.5-turbo',
    'meetingMinutes',
    handler,
    options.signal,
  );

// About 2600 tokens a chunk at the gpt-3.5-turbo bounds: 7000 tokens make three.
const threeChunks = 'The meeting went on. '.repeat(1400);

describe('summarize against the chat service', () => {
  it('sends one streamed request with the two messages and no key of its own, and answers the folded minutes', async () => {
    fake.answer({
      deltas: ['## Title\n', 'Sync\n', '## Summary\n', 'We met.\n', '## Action Items\n', '- Ship\n', '- Test\n'],
    });
    const seen: SummaryRecord[] = [];
    const result = await minutesRun('[00:00:01.000 - 00:00:02.000] Hello', (r) => seen.push(r));
    expect(result).toEqual({ ...emptyMinutes(), title: 'Sync', summary: ' We met.', actionItems: ['Ship', 'Test'] });
    expect(seen[0]).toEqual(emptyMinutes());
    expect(seen.at(-1)).toEqual(result);

    expect(fake.requests).toHaveLength(1);
    const [request] = fake.requests;
    expect(request.path).toBe('/v1/chat/completions');
    // The shell adds the stored key: the page's never leaves it.
    expect(request.headers.authorization).toBeUndefined();
    expect(JSON.stringify(request)).not.toContain(KEY);
    expect(request.body).toMatchObject({ model: 'gpt-3.5-turbo', stream: true });
    expect(request.body.messages.map((m: { role: string }) => m.role)).toEqual(['user', 'system']);
    expect(request.body.messages[0].content).toContain('Participants: You, Ada');
    expect(request.body.tools).toBeUndefined();
    expect(lines(log).find((l) => l.startsWith('[Weekly] token count: '))).toMatch(
      /^\[Weekly\] token count: \d+ cost: [\d.e-]+$/,
    );
  });

  it('parses after the 5th text delta, then every 4th, and at the end', async () => {
    fake.answer({ deltas: ['## Action Items\n', ...Array.from({ length: 14 }, (_, i) => `- item ${i + 1}\n`)] });
    const counts: number[] = [];
    await summarizeTranscript('n', 'text', '', '', KEY, 'gpt-3.5-turbo', 'meetingMinutes', (r) =>
      counts.push((r as Minutes).actionItems.length),
    );
    // Delta n holds n - 1 items.
    expect(counts).toEqual([4, 8, 12, 14]);
  });

  it('a parse point that fails is logged and the next one comes 5 deltas later', async () => {
    fake.answer({ deltas: ['## Action Items\n', ...Array.from({ length: 14 }, (_, i) => `- item ${i + 1}\n`)] });
    const counts: number[] = [];
    await summarizeTranscript('n', 'text', '', '', KEY, 'gpt-3.5-turbo', 'meetingMinutes', (r) => {
      const n = (r as Minutes).actionItems.length;
      counts.push(n);
      if (n === 4) throw new Error('handler failed');
    });
    expect(counts).toEqual([4, 9, 13, 14]);
    expect(errors.mock.calls.some((c: unknown[]) => c[0] === 'Generation error')).toBe(true);
  });

  it('empty content reports the empty record once and sends nothing', async () => {
    const seen: SummaryRecord[] = [];
    expect(await minutesRun('', (r) => seen.push(r))).toEqual(emptyMinutes());
    expect(seen).toEqual([emptyMinutes()]);
    expect(fake.requests).toHaveLength(0);
  });

  it('refuses a request over the model limit before sending it', async () => {
    const run = summarizeTranscript(
      'big',
      'hello '.repeat(5000),
      '',
      '',
      KEY,
      'gpt-3.5-turbo',
      'meetingMinutes',
      () => {},
    );
    await expect(run).rejects.toThrow(/^Token limit exceeded for model: \d+$/);
    expect(fake.requests).toHaveLength(0);
  });

  it('sends long content chunk by chunk and folds the answers', async () => {
    fake.answer(
      { deltas: ['## Title\n', 'First\n', '## Summary\n', 'One.\n'] },
      { deltas: ['## Summary\n', 'Two.\n', '## Stories\n', '- s\n'] },
      { deltas: ['## Title\n', 'Third\n', '## Summary\n', 'Three.\n'] },
    );
    const result = (await minutesRun(threeChunks, () => {})) as Minutes;
    expect(fake.requests).toHaveLength(3);
    expect(result).toMatchObject({ title: 'First', summary: ' One. Two. Three.', stories: ['s'] });
  });

  it.each<[string, FakeChatAnswer, RegExp | string]>([
    ['a refused key', { status: 401 }, /^Minutes not written: the chat service refused the key/],
    ['a rate limit (no retry)', { status: 429 }, /^Minutes not written: the chat service is busy/],
    ['a bad request', { status: 400, message: 'context too long' }, /^Minutes not written: the chat service refused the request/],
    [
      'a dropped connection',
      { drop: 6, deltas: ['## Summary\n', 'a', 'b', 'c', 'd', 'e', 'f', 'g'] },
      'Minutes not written: the answer broke off. Try again.',
    ],
    [
      'an answer cut short',
      { drop: 6, clean: true, deltas: ['## Summary\n', 'a', 'b', 'c', 'd', 'e', 'f'] },
      'Minutes not written: the answer broke off. Try again.',
    ],
  ])('fails on %s, saying what to do; records already reported stay', async (_, answer, message) => {
    fake.answer(answer);
    const seen: SummaryRecord[] = [];
    await expect(minutesRun('text', (r) => seen.push(r))).rejects.toThrow(message);
    expect(fake.requests).toHaveLength(1);
    expect(seen[0]).toEqual(emptyMinutes());
    if (answer.drop) expect((seen.at(-1) as Minutes).summary).toBe(' abcd');
  });

  it('sends nothing while no key is stored', async () => {
    const run = summarize('Weekly', 'text', '', 'seconds', '', 'gpt-3.5-turbo', 'meetingMinutes', () => {});
    await expect(run).rejects.toThrow('Minutes not written: no OpenAI key is stored. Add one in Settings.');
    expect(fake.requests).toEqual([]);
  });
});

describe('stopping', () => {
  it('an abort during the second of three chunks ends the run; the third is never sent', async () => {
    fake.answer(
      { deltas: ['## Title\n', 'First\n', '## Summary\n', 'One', ' more', '.\n'] },
      { hang: true, deltas: ['## Summary\n', 'Two', ' so', ' far', '.\n'] },
    );
    const seen: Minutes[] = [];
    let stopped: boolean | undefined;
    const run = minutesRun(threeChunks, (r) => {
      seen.push(r as Minutes);
      if ((r as Minutes).summary.includes('Two') && stopped === undefined) stopped = stopSummary('Stopped by the user');
    });
    await expect(run).rejects.toThrow('Stopped by the user');
    expect(stopped).toBe(true);
    expect(fake.requests).toHaveLength(2);
    expect(await fake.waitForClose(1)).toEqual({ request: 1, finished: false });
    expect(seen.some((m) => m.title === 'First' && m.summary === ' One more.')).toBe(true);
    expect(seen.at(-1)).toMatchObject({ title: 'First', summary: ' One more. Two so far.' });
    expect(stopSummary()).toBe(false);
  });

  it("the caller's signal stops the run", async () => {
    fake.answer({ hang: true, deltas: ['## Summary\n', 'a', 'b', 'c', 'd'] });
    const controller = new AbortController();
    const run = minutesRun(
      'text',
      (r) => {
        if ((r as Minutes).summary) controller.abort('Meeting closed');
      },
      { signal: controller.signal },
    );
    await expect(run).rejects.toThrow('Meeting closed');
    expect((await fake.waitForClose(0)).finished).toBe(false);
  });

  it('a signal aborted before the start sends nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(minutesRun('text', () => {}, { signal: controller.signal })).rejects.toThrow();
    expect(fake.requests).toHaveLength(0);
  });

  it('a run that ends leaves a later run stoppable; a failed run leaves nothing to stop', async () => {
    fake.answer({ delayMs: 30, deltas: ['## Title\n', 'A\n'] }, { hang: true, deltas: ['## Title\n', 'B'] });
    const first = minutesRun('first', () => {});
    await vi.waitFor(() => expect(fake.requests).toHaveLength(1));
    const second = minutesRun('second', () => {});
    second.catch(() => {});
    await vi.waitFor(() => expect(fake.requests).toHaveLength(2));
    await first;
    expect(stopSummary('stop the second')).toBe(true);
    await expect(second).rejects.toThrow('stop the second');

    fake.answer({ status: 429 });
    await expect(minutesRun('third', () => {})).rejects.toThrow(/busy or over quota/);
    const errorsBefore = errors.mock.calls.length;
    const warns = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(stopSummary()).toBe(false);
    expect(lines(warns)).toContain('No controller to stop summary');
    expect(errors.mock.calls.length).toBe(errorsBefore);
  });
});
