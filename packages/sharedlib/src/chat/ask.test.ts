// Questions against the chat fake with the application's own tools: the
// tool loop, what the conversation keeps, and the history's trimming.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { startChatFake, type ChatFake } from '../../../../tools/fakes/chat-service.mjs';
import { config, DEFAULT_API_ENDPOINT } from '../settings/config';
import { goals } from '../goals/goals';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';
import { askQuestion } from './ask';
import { ANSWER_ROOM, fitHistory, type HistoryMessage } from './history';
import { initialMessages, messages, type CommentItem } from './messages';
import { runFunctions } from './run-functions';

// The client library loads on first use: load it with the file, outside any one test's time limit.
await import('openai');

const KEY = 'sk-chat';
let fake: ChatFake;
let errors: string[];

beforeEach(async () => {
  fake = await startChatFake();
  setHandler(platformWith({
    getChatBaseUrl: async () => fake.baseUrl,
    saveGoals: async () => {},
    searchTranscripts: async () => [],
  }));
  config.update((c) => ({ ...c, apiKey: KEY, gptModel: 'gpt-4o', apiEndpoint: 'https://service.example' }));
  messages.set(initialMessages(new Date('2025-03-10T08:00:00.000Z'), 'Europe/Paris'));
  goals.set({ list: new Map(), loaded: true, modalOpen: false });
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void errors.push(a.map(String).join(' ')));
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(async () => {
  await fake.close();
  vi.restoreAllMocks();
});

const list = () => get(messages).list;
const answerText = () => (list().filter((i) => i.type === 'comment').at(-1) as CommentItem).comment;
const roles = (body: { messages: { role: string }[] }) => body.messages.map((m) => m.role);

describe('a question', () => {
  it('runs the tools the model calls, shows that it looks things up, then the answer after two line feeds', async () => {
    fake.answer(
      {
        deltas: ['Let me check.'],
        toolCalls: [{ name: 'createGoals', arguments: { goals: [{ dueDate: '2025-04-01T00:00:00Z', title: 'Run 10 km', status: 'onTrack' }] } }],
      },
      { deltas: ['Done: ', '**Run 10 km** is set.'] },
    );
    const seen: string[] = [];
    await askQuestion('Set me a running goal', { avatarBase: 'https://service.example', answered: () => seen.push(answerText()) });

    expect(seen).toEqual([
      'Let me check.',
      'Let me check.\n\n*Looking up information*',
      'Let me check.\n\nDone: ',
      'Let me check.\n\nDone: **Run 10 km** is set.',
    ]);
    const [first, second] = fake.requests.map((r) => r.body);
    expect(fake.requests).toHaveLength(2);
    // Neither request carries a key: the shell adds the stored one.
    expect(fake.requests.map((r) => r.headers.authorization)).toEqual([undefined, undefined]);
    expect(first.tool_choice).toBe('auto');
    expect(first.tools.map((t: { function: { name: string } }) => t.function.name)).toEqual([
      'getEvents',
      'getGoals',
      'getTasks',
      'createGoals',
    ]);
    expect(roles(first)).toEqual(['system', 'assistant', 'user']);
    expect(first.messages[0].content).toBe(
      'You are a career mentor that is guiding a new user through an onboarding flow.\n            ' +
        'Your task is to access their goals, calendar events, and tasks using function calls to retrieve and analyze them.\n            ' +
        'Do not ask the user for their goals before accessing them through the function call.\n            ' +
        "The current time is 2025-03-10T08:00:00.000Z. Please communicate in the user's local timezone, Europe/Paris.\n            ",
    );
    expect(roles(second)).toEqual(['system', 'assistant', 'user', 'assistant', 'tool']);
    expect(second.messages.at(-1).content).toBe('{"success":true}');

    // The goal exists, the item listing all goals came after the answer, and nothing of the tools stayed.
    const [created] = get(goals).list.values();
    expect(created).toMatchObject({ title: 'Run 10 km', status: 'onTrack', dueDate: '2025-04-01T00:00:00.000Z' });
    expect(list().map((i) => [i.type, i.role, i.person.name, i.date])).toEqual([
      ['comment', 'system', 'system', '1d ago'],
      ['comment', 'assistant', 'Ostrel', '1d ago'],
      ['comment', 'user', 'You', '1m ago'],
      ['comment', 'assistant', 'Sorvane', '1m ago'],
      ['tags', 'assistant', 'Sorvane', '1m ago'],
    ]);
    const tags = list()[4];
    expect(tags).toMatchObject({ verb: 'created', tags: [{ name: 'Run 10 km', href: '#', color: 'fill-indigo-500' }] });
    // The shell admitted no other address, so the page's own setting is not where it comes from.
    expect(tags.imageUrl).toBe(`${DEFAULT_API_ENDPOINT}/avatars/avatar-1.png`);
    expect(list()[2].imageUrl).toBe('https://service.example/avatars/avatar-2.png');
    expect(list().map((i) => i.id).slice(0, 4)).toEqual([0, 1, 2, 3]);
    expect(get(messages).lastId).toBe(4);

    fake.answer({ deltas: ['Sure.'] });
    await askQuestion('Thanks', { avatarBase: 'https://service.example' });
    expect(roles(fake.requests[2].body)).toEqual(['system', 'assistant', 'user', 'assistant', 'user']);
    expect(fake.requests[2].body.messages[3].content).toBe('Let me check.\n\nDone: **Run 10 km** is set.');
  });

  it('takes answers whose chunks name no role, tool calls included', async () => {
    fake.answer(
      { noRole: true, toolCalls: [{ name: 'getGoals', arguments: { statuses: [] } }] },
      { noRole: true, deltas: ['No goals ', 'yet.'] },
    );
    await askQuestion('My goals?', { avatarBase: 'https://service.example' });
    expect(errors).toEqual([]);
    expect(answerText()).toBe('\n\nNo goals yet.');
    expect(roles(fake.requests[1].body).slice(-2)).toEqual(['assistant', 'tool']);
  });

  it('answers bad arguments and unknown tools with an error text, and the model may try again', async () => {
    fake.answer(
      { toolCalls: [{ name: 'getGoals', arguments: { statuses: 'all' } }, { name: 'deleteEverything', arguments: {} }] },
      { toolCalls: [{ name: 'getGoals', arguments: { statuses: [] } }] },
      { deltas: ['No goals yet.'] },
    );
    await askQuestion('My goals?', { avatarBase: 'https://service.example' });
    const tools = fake.requests[1].body.messages.filter((m: { role: string }) => m.role === 'tool');
    expect(tools[0].content).toMatch(/^Invalid arguments:[\s\S]*statuses/);
    expect(tools[1].content).toMatch(/Invalid tool_call: "deleteEverything"\. Available options are: "getEvents", "getGoals", "getTasks", "createGoals"/);
    expect(fake.requests[2].body.messages.at(-1)).toMatchObject({ role: 'tool', content: '[]' });
    expect(answerText()).toBe('\n\n\n\nNo goals yet.');
  });

  it('stops after 10 requests, the tenth answer\'s tools still run', async () => {
    fake.setDefaultAnswer({ toolCalls: [{ name: 'createGoals', arguments: { goals: [] } }] });
    await askQuestion('Loop', { avatarBase: 'https://service.example' });
    expect(fake.requests).toHaveLength(10);
    expect(list().filter((i) => i.type === 'tags')).toHaveLength(10);
    expect(errors).toEqual([]);
  });

  it('keeps the text that came when the service fails, says so in the log, and the next question works', async () => {
    fake.answer({ drop: 1, deltas: ['Partial', ' rest'] });
    await askQuestion('First', { avatarBase: 'https://service.example' });
    expect(answerText()).toBe('Partial');
    expect(errors).toHaveLength(1);
    expect(errors).toEqual(['The assistant could not answer: the answer broke off. Try again.']);

    fake.answer({ status: 401 });
    await askQuestion('Second', { avatarBase: 'https://service.example' });
    expect(answerText()).toBe('');
    expect(errors[1]).toBe(
      'The assistant could not answer: the chat service refused the key. Check the OpenAI key in Settings.',
    );
  });

  it('does not send an empty question, yet shows it', async () => {
    fake.answer({ deltas: ['Hello again.'] });
    await askQuestion('', { avatarBase: 'https://service.example' });
    expect(roles(fake.requests[0].body)).toEqual(['system', 'assistant']);
    expect(list().map((i) => i.role)).toEqual(['system', 'assistant', 'user', 'assistant']);
  });
});

describe('the history sent', () => {
  const long = (tag: string) => `${tag} ` + 'lorem ipsum dolor sit amet '.repeat(200);
  const history: HistoryMessage[] = [
    { role: 'system', content: 'prompt' },
    { role: 'assistant', content: 'greeting' },
    { role: 'user', content: long('q1') },
    { role: 'assistant', content: long('a1') },
    { role: 'user', content: long('q2') },
    { role: 'assistant', content: long('a2') },
    { role: 'user', content: 'the new question' },
  ];

  it('drops the oldest pairs until it fits, never the prompt or the new question', async () => {
    const fitted = await fitHistory(history, 'gpt-3.5-turbo');
    expect(fitted.map((m) => m.content.split(' ')[0])).toEqual(['prompt', 'q2', 'a2', 'the']);
    // The larger model keeps it whole.
    expect(await fitHistory(history, 'gpt-4o')).toEqual(history);
    // Tools' definitions count too.
    const withTools = await fitHistory(history, 'gpt-4o', 'tool '.repeat(8192 - ANSWER_ROOM - 2000));
    expect(withTools.length).toBeLessThan(history.length);
    expect(withTools[0].content).toBe('prompt');
    expect(withTools.at(-1)!.content).toBe('the new question');
  });

  it('sends the trimmed history while the conversation stays whole', async () => {
    fake.answer({ deltas: ['ok'] });
    await runFunctions(history, KEY, 'gpt-3.5-turbo', () => {});
    expect(fake.requests[0].body.messages.map((m: { content: string }) => m.content.split(' ')[0])).toEqual([
      'prompt',
      'q2',
      'a2',
      'the',
    ]);
    expect(history).toHaveLength(7);
  });
});
