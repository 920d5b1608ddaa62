// The day-planning template's tool loop against the chat fake, with a stub
// data tool in place of the application's.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TodayTasksGoals } from '@ostrel/common';
import { startChatFake, type ChatFake } from '../../../../tools/fakes/chat-service.mjs';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';
import type { ChatFunction } from './chat-functions';
import { summarize } from './summarize';

// The client library loads on first use: load it with the file, outside any one test's time limit.
await Promise.all([import('openai'), import('./markdown')]);

const stub = { calls: [] as unknown[], onCall: undefined as (() => void) | undefined };

const getGoals: ChatFunction<{ statuses: string[] }> = {
  name: 'getGoals',
  description: "Get a list of the user's goals",
  parameters: {
    type: 'object',
    properties: { statuses: { type: 'array', items: { type: 'string' } } },
    required: ['statuses'],
    additionalProperties: false,
  },
  parse: (text: string) => {
    const args = JSON.parse(text);
    if (!Array.isArray(args.statuses)) throw new Error('statuses must be a list');
    return args;
  },
  function: (args: { statuses: string[] }) => {
    stub.calls.push(args);
    stub.onCall?.();
    return [{ UID: 'g1', title: 'Run a marathon', status: 'onTrack' }];
  },
};
const tools = () => [getGoals];

const KEY = 'sk-plan';
let fake: ChatFake;
let log: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  stub.calls.length = 0;
  stub.onCall = undefined;
  fake = await startChatFake();
  setHandler(platformWith({ getChatBaseUrl: async () => fake.baseUrl }));
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await fake.close();
  vi.restoreAllMocks();
});

const plan = async (content: string, handler: (r: TodayTasksGoals) => void = () => {}) =>
  (await summarize(
    'Morning',
    content,
    'You',
    'seconds',
    KEY,
    'gpt-4o',
    'todayTasksGoals',
    (r) => handler(r as TodayTasksGoals),
    undefined,
    tools,
  )) as TodayTasksGoals;

describe('day planning', () => {
  it('runs the tools the model asks for, answers their results, then reads the plan', async () => {
    fake.answer(
      { toolCalls: [{ name: 'getGoals', arguments: { statuses: ['onTrack'] } }] },
      { deltas: ['## Tasks\n', '- Train\n', '## Events\n', '- 07:00 run\n', '## Goals\n', '- Run a marathon\n'] },
    );
    const result = await plan('I want to run today. My secret transcript words.');
    expect(result).toEqual({ tasks: ['Train'], events: ['07:00 run'], goals: ['Run a marathon'] });
    expect(stub.calls).toEqual([{ statuses: ['onTrack'] }]);

    expect(fake.requests).toHaveLength(2);
    const [first, second] = fake.requests.map((r) => r.body);
    expect(first.tools).toEqual([
      {
        type: 'function',
        function: expect.objectContaining({ name: 'getGoals', description: "Get a list of the user's goals" }),
      },
    ]);
    expect(first.messages.map((m: { role: string }) => m.role)).toEqual(['user', 'system']);
    const toolMessage = second.messages.find((m: { role: string }) => m.role === 'tool');
    expect(JSON.parse(toolMessage.content)).toEqual([{ UID: 'g1', title: 'Run a marathon', status: 'onTrack' }]);

    const logged: string[] = log.mock.calls.map((c: unknown[]) => c.map(String).join(' '));
    expect(logged).toContain('Gathering data...');
    const sending = logged.find((l) => l.startsWith('sending messages'));
    expect(sending).toMatch(/^sending messages \(2 messages, \d+ tokens\)$/);
    expect(logged.join('\n')).not.toContain('secret transcript words');
  });

  it('answers arguments that do not parse with the error, without running the tool', async () => {
    fake.answer(
      { toolCalls: [{ name: 'getGoals', arguments: { statuses: 'all' } }] },
      { deltas: ['## Goals\n', '- none\n'] },
    );
    expect((await plan('text')).goals).toEqual(['none']);
    expect(stub.calls).toEqual([]);
    const toolMessage = fake.requests[1].body.messages.find((m: { role: string }) => m.role === 'tool');
    expect(toolMessage.content).toContain('statuses must be a list');
  });

  it('makes at most 10 model calls in one request', async () => {
    fake.setDefaultAnswer({ toolCalls: [{ name: 'getGoals', arguments: { statuses: [] } }] });
    expect(await plan('text')).toEqual({ tasks: [], events: [], goals: [] });
    expect(fake.requests).toHaveLength(10);
    expect(stub.calls).toHaveLength(10);
  });

  it('runs no tool once the request was stopped, not even one the model asked for before', async () => {
    const controller = new AbortController();
    stub.onCall = () => controller.abort('Cancelled');
    fake.answer({
      toolCalls: [
        { name: 'getGoals', arguments: { statuses: ['onTrack'] } },
        { name: 'getGoals', arguments: { statuses: ['done'] } },
      ],
    });
    const run = summarize(
      'Morning',
      'text',
      '',
      'txt',
      KEY,
      'gpt-4o',
      'todayTasksGoals',
      () => {},
      controller.signal,
      tools,
    );
    await expect(run).rejects.toThrow('Cancelled');
    expect(stub.calls).toEqual([{ statuses: ['onTrack'] }]);
    expect(fake.requests).toHaveLength(1);
  });
});
