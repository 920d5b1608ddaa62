// Every way a chat request fails, as the user reads it: minutes and the side
// chat against the loopback chat fake (real HTTP, real SSE, the real client),
// standing in for the service and for the shell's own answers. Each failure
// is one line of at most 100 characters that says what happened and what to
// do, with no address, bare status or library sentence.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startChatFake, type ChatFake, type FakeChatAnswer } from '../../../../tools/fakes/chat-service.mjs';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';
import { CHAT_FAILURE_REASONS, ChatFailure } from '../llm/chat-failure';
import { SUMMARY_FAILED, summarize } from '../llm/summarize';
import { ANSWER_FAILED } from './messages';
import { runFunctions } from './run-functions';

// The client library loads on first use: load it with the file, outside any one test's time limit.
await Promise.all([import('openai'), import('../llm/markdown')]);

let fake: ChatFake;
let warnings: string[];

beforeEach(async () => {
  fake = await startChatFake();
  setHandler(platformWith({ getChatBaseUrl: async () => fake.baseUrl }));
  warnings = [];
  vi.spyOn(console, 'warn').mockImplementation((...a: unknown[]) => void warnings.push(a.map(String).join(' ')));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await fake.close();
  vi.restoreAllMocks();
});

const relay = (status: number, code: string): FakeChatAnswer => ({
  status,
  error: { type: 'ostrel_relay', code, message: `request to http://127.0.0.1:9/v1/chat/completions failed: ${code}` },
});
const pieces = (n: number) => Array.from({ length: n }, (_, i) => `w${i} `);

const UNREACHABLE = 'the chat service is unreachable';
const cases: [name: string, answer: FakeChatAnswer | 'down' | 'no key', reason: string][] = [
  ['no key stored in the settings', 'no key', 'no OpenAI key is stored. Add one in Settings.'],
  ['the shell holds no key', relay(401, 'no-key'), 'no OpenAI key is stored. Add one in Settings.'],
  ['the keyring cannot be read', relay(503, 'keyring'), 'the keyring cannot be read. Type the OpenAI key in Settings.'],
  ['no network', relay(502, 'no-network'), `${UNREACHABLE} (no network). Try again when online.`],
  ['the service refuses connections', relay(502, 'refused'), `${UNREACHABLE} (refused). Try again later.`],
  ['the service times out', relay(504, 'timed-out'), `${UNREACHABLE} (timed out). Try again later.`],
  ['no secure connection', relay(502, 'secure-connection'), `${UNREACHABLE} (no secure connection). Try later.`],
  ['no answer for another reason', relay(502, 'unreachable'), `${UNREACHABLE}. Try again later.`],
  ['the page cannot reach it', 'down', `${UNREACHABLE}. Try again later.`],
  ['a refused key (401)', { status: 401 }, 'the chat service refused the key. Check the OpenAI key in Settings.'],
  ['no access (403)', { status: 403 }, 'the chat service refused the key. Check the OpenAI key in Settings.'],
  [
    'a key that cannot be sent',
    relay(401, 'bad-key'),
    'the chat service refused the key. Check the OpenAI key in Settings.',
  ],
  ['busy or over quota (429)', { status: 429 }, 'the chat service is busy or over quota. Try again later.'],
  ['a server error (500)', { status: 500 }, 'the chat service had an error. Try again later.'],
  [
    'an error page that is not JSON (502)',
    { raw: '<html>Bad gateway</html>', status: 502 },
    'the chat service had an error. Try again later.',
  ],
  [
    'a bad request (400)',
    { status: 400, message: 'context too long' },
    'the chat service refused the request. Try again later.',
  ],
  [
    'a request too large',
    { status: 413, raw: 'refused: a chat request is at most 4 MiB', contentType: 'text/plain' },
    'the request is too large for the chat service. Try less text.',
  ],
  [
    'an answer that is not JSON',
    { raw: '<html>Welcome</html>' },
    "the chat service's answer cannot be read. Try again later.",
  ],
  [
    'a stream piece that is not JSON',
    { raw: 'data: {"choices":[\n\n', contentType: 'text/event-stream' },
    "the chat service's answer cannot be read. Try again later.",
  ],
  ['a stream cut after 20 pieces', { drop: 20, deltas: pieces(25) }, 'the answer broke off. Try again.'],
  [
    'a stream that just stops after 20 pieces',
    { drop: 20, clean: true, deltas: pieces(25) },
    'the answer broke off. Try again.',
  ],
];

async function failureOf(run: () => Promise<unknown>): Promise<ChatFailure> {
  const failure = await run().then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(failure).toBeInstanceOf(ChatFailure);
  return failure as ChatFailure;
}

async function prepare(answer: FakeChatAnswer | 'down' | 'no key'): Promise<string> {
  if (answer === 'down') await fake.close();
  else if (answer !== 'no key') fake.answer(answer);
  return answer === 'no key' ? '' : 'kept';
}

describe.each([
  [
    'minutes',
    SUMMARY_FAILED.meetingMinutes,
    (key: string) => summarize('Weekly', 'text', '', 'seconds', key, 'gpt-3.5-turbo', 'meetingMinutes', () => {}),
  ],
  [
    'the side chat',
    ANSWER_FAILED,
    (key: string) => runFunctions([{ role: 'user', content: 'Hi' }], key, 'gpt-4o', () => {}, { tools: [] }),
  ],
])('a failed request for %s', (_, what, run) => {
  it.each(cases)('%s', async (_name, answer, reason) => {
    const key = await prepare(answer);
    const failure = await failureOf(() => run(key));
    expect(failure.message).toBe(`${what}: ${reason}`);
    if (answer === 'no key') expect(fake.requests).toEqual([]);
    // The failure as it came goes to the log, on a line that raises no toast.
    else expect(warnings.some((w) => w.startsWith(`${what}: `) && w.includes(failure.detail))).toBe(true);
  });
});

it('every line fits a toast and names no address, bare status or library sentence', () => {
  for (const what of [ANSWER_FAILED, ...Object.values(SUMMARY_FAILED)]) {
    for (const reason of CHAT_FAILURE_REASONS) {
      const line = `${what}: ${reason}`;
      expect(line.length, line).toBeLessThanOrEqual(100);
      expect(line).not.toMatch(/https?:|\b[1-5]\d\d\b|Missing credentials|Load failed|Connection error/);
    }
  }
});

it('a stop is no failure of the service: its reason comes back as given', async () => {
  fake.answer({ hang: true, deltas: ['## Summary\n', 'a', 'b', 'c', 'd', 'e'] });
  const controller = new AbortController();
  const run = summarize(
    'Weekly',
    'text',
    '',
    'seconds',
    'kept',
    'gpt-3.5-turbo',
    'meetingMinutes',
    (r) => {
      if ((r as { summary: string }).summary) controller.abort('Stopped by the user');
    },
    controller.signal,
  );
  await expect(run).rejects.toThrow(/^Stopped by the user$/);
});
