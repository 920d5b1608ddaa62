import { describe, expect, it, vi } from 'vitest';
import type { CalendarEvent, Goal, SearchResult } from '@ostrel/common';
import type { ChatFunction } from '../llm/chat-functions';
import { lunrSearch } from './lunr-search';
import { normalizeSearchResult } from '../search/normalize';
import { createChatFunctions, type ChatToolDeps } from './tools';

function event(uid: string, start: string | null): CalendarEvent {
  return { providerId: 'p', calendarId: 'c', description: uid, uid, location: null, notes: null, attendees: null, start, end: null };
}

function goal(UID: string, status: Goal['status']): Goal {
  return { UID, title: `Goal ${UID}`, dueDate: '2025-01-01T00:00:00.000Z', status, createdDate: '', assignee: '' };
}

function hit(actionItems: string): SearchResult {
  return { id: ['/r.mp3'], title: ['t'], action_items: [actionItems] } as unknown as SearchResult;
}

function tools(over: Partial<ChatToolDeps> = {}) {
  const deps: ChatToolDeps = {
    chatInfo: () => ({ eventList: [], goalList: [] }),
    searchTranscripts: async () => [],
    addGoals: vi.fn(),
    goalsCreated: vi.fn(),
    ...over,
  };
  const byName = Object.fromEntries(createChatFunctions(deps).map((f) => [f.name, f])) as Record<string, ChatFunction>;
  /** Parses like the client's runner, then runs. */
  const call = async (name: string, args: unknown) => {
    const f = byName[name];
    return f.function(await f.parse(typeof args === 'string' ? args : JSON.stringify(args)), undefined as never, undefined as never);
  };
  return { deps, byName, call };
}

const DATE = { type: 'string', format: 'date-time' };

describe('tool definitions', () => {
  it('are draft-07 documents with every property required and nothing else allowed', () => {
    const { byName } = tools();
    const statuses = { type: 'string', enum: ['notStarted', 'onTrack', 'needsAttention', 'atRisk', 'notDoing', 'done'] };
    const object = (properties: object, required: string[]) => ({ type: 'object', properties, required, additionalProperties: false });
    const golden = {
      getEvents: [
        "Get a list of user's calendar events",
        object(
          {
            startDate: { ...DATE, description: 'Start date filter in ISO 8601 format' },
            endDate: { ...DATE, description: 'End date filter in ISO 8601 format' },
          },
          ['startDate', 'endDate'],
        ),
      ],
      getGoals: ["Get a list of the user's goals", object({ statuses: { type: 'array', items: statuses } }, ['statuses'])],
      getTasks: ["Get a list of the user's tasks", object({ query: { type: 'string' } }, ['query'])],
      createGoals: [
        'Create goals on behalf of the user',
        object(
          {
            goals: {
              type: 'array',
              items: object(
                {
                  dueDate: { ...DATE, description: 'Due date in ISO 8601 format' },
                  title: { type: 'string', description: 'Description of the goal in 1 sentence' },
                  status: statuses,
                },
                ['dueDate', 'title', 'status'],
              ),
            },
          },
          ['goals'],
        ),
      ],
    };
    expect(Object.keys(byName)).toEqual(Object.keys(golden));
    for (const [name, [description, parameters]] of Object.entries(golden)) {
      expect(byName[name].description).toBe(description);
      expect(byName[name].parameters).toEqual({ $schema: 'http://json-schema.org/draft-07/schema#', ...(parameters as object) });
    }
  });

  it.each([
    ['not JSON', 'getGoals', '{statuses:', /not JSON/],
    ['a wrong type', 'getGoals', { statuses: 'all' }, /statuses/],
    ['an unknown status', 'getGoals', { statuses: ['someday'] }, /statuses/],
    ['an extra field', 'getTasks', { query: 'x', limit: 5 }, /limit/],
    ['a missing field', 'getTasks', {}, /query/],
    ['a null date', 'getEvents', { startDate: null, endDate: '2025-01-01T00:00:00Z' }, /startDate/],
    ['an unreadable date', 'getEvents', { startDate: 'tomorrow', endDate: '2025-01-01T00:00:00Z' }, /startDate/],
    ['a date without its offset', 'createGoals', { goals: [{ dueDate: '2025-01-01T10:00:00', title: 't', status: 'done' }] }, /dueDate/],
  ])('refuse arguments with %s, naming the field, before running', async (_name, tool, args, message) => {
    const { byName } = tools();
    const f = byName[tool];
    expect(() => f.parse(typeof args === 'string' ? args : JSON.stringify(args))).toThrow(message);
  });
});

describe('getEvents', () => {
  it('answers the events starting within the bounds, both included, in order, at most 10', async () => {
    const list = [
      event('before', '2025-03-09T23:59:59.999Z'),
      event('at-start', '2025-03-10T00:00:00.000Z'),
      event('offset', '2025-03-10T02:00:00+01:00'),
      event('no-start', null),
      event('unreadable', 'soon'),
      ...Array.from({ length: 12 }, (_, i) => event(`mid-${i}`, `2025-03-12T${String(i + 8).padStart(2, '0')}:00:00Z`)),
      event('at-end', '2025-03-17T00:00:00.000Z'),
      event('after', '2025-03-17T00:00:00.001Z'),
    ];
    const { call } = tools({ chatInfo: () => ({ eventList: list, goalList: [] }) });
    const bounds = { startDate: '2025-03-10T00:00:00Z', endDate: '2025-03-17T00:00:00Z' };
    const found = (await call('getEvents', bounds)) as CalendarEvent[];
    expect(found.map((e) => e.uid)).toEqual(['at-start', 'offset', ...Array.from({ length: 8 }, (_, i) => `mid-${i}`)]);
    expect(found[0]).toBe(list[1]);
    const late = (await call('getEvents', { startDate: '2025-03-12T19:00:00Z', endDate: '2025-03-17T00:00:00Z' })) as CalendarEvent[];
    expect(late.map((e) => e.uid)).toEqual(['mid-11', 'at-end']);
  });
});

describe('getGoals', () => {
  const list = Array.from({ length: 12 }, (_, i) => goal(`g${i}`, i % 3 === 0 ? 'atRisk' : 'onTrack'));

  it.each([
    ['an empty list gives every goal, more than 10 too', [], list.map((g) => g.UID)],
    ['a status gives its goals in order', ['atRisk'], ['g0', 'g3', 'g6', 'g9']],
    ['statuses give at most 10', ['atRisk', 'onTrack'], list.slice(0, 10).map((g) => g.UID)],
    ['a status nobody has gives none', ['done'], []],
  ])('%s', async (_name, statuses, uids) => {
    const { call } = tools({ chatInfo: () => ({ eventList: [], goalList: list }) });
    expect(((await call('getGoals', { statuses })) as Goal[]).map((g) => g.UID)).toEqual(uids);
  });

  it('answers an empty list when there are no goals', async () => {
    const { call } = tools();
    expect(await call('getGoals', { statuses: [] })).toEqual([]);
  });
});

describe('getTasks', () => {
  const actionItems = ['1. Book the venue for the offsite\n\n\n2. Send the agenda to: everyone', '1. Budget review ~ Friday\n\n\n2. The plan'];

  it.each([
    ['a plain word', 'venue', ['1. Book the venue for the offsite']],
    ['a stemmed word', 'booking', ['1. Book the venue for the offsite']],
    ['words with ":" and "~"', 'agenda: ~budget', ['2. Send the agenda to: everyone', '1. Budget review ~ Friday']],
    ['field syntax', 'body:venue', []],
    ['only stop words', 'the to', []],
    ['only punctuation', ': ~ *', []],
  ])('finds action items by %s', async (_name, query, lines) => {
    const search = vi.fn(async () => actionItems.map(hit));
    const { call } = tools({ searchTranscripts: search });
    const found = (await call('getTasks', { query })) as string[];
    expect([...found].sort()).toEqual([...lines].sort());
    expect(search).toHaveBeenCalledWith(query, 10);
  });

  it('answers at most 30 lines, best first', async () => {
    const many = Array.from({ length: 40 }, (_, i) => `${i + 1}. Review item ${i + 1}`).join('\n');
    const { call } = tools({ searchTranscripts: async () => [hit(many), hit('1. review review review')] });
    const found = (await call('getTasks', { query: 'review' })) as string[];
    expect(found).toHaveLength(30);
    expect(found[0]).toBe('1. review review review');
  });

  it('ends the answer when the search fails', async () => {
    const { call } = tools({ searchTranscripts: async () => Promise.reject(new Error('index busy')) });
    await expect(call('getTasks', { query: 'x' })).rejects.toThrow('index busy');
  });
});

describe('createGoals', () => {
  it('adds the goals with their dates and lists all goals afterwards', async () => {
    const { call, deps } = tools();
    const answer = await call('createGoals', {
      goals: [{ dueDate: '2025-04-01T09:00:00+02:00', title: 'Run a marathon', status: 'onTrack' }],
    });
    expect(answer).toBe('{"success":true}');
    expect(deps.addGoals).toHaveBeenCalledWith([{ title: 'Run a marathon', status: 'onTrack', dueDate: new Date('2025-04-01T07:00:00Z') }]);
    expect(deps.goalsCreated).toHaveBeenCalledTimes(1);
  });

  it('answers the refusal when goals cannot be saved, and lists nothing', async () => {
    const refusal = 'Goals cannot be saved in this run: the goals file cannot be read';
    const { call, deps } = tools({ addGoals: vi.fn(() => { throw new Error(refusal); }) });
    const answer = await call('createGoals', { goals: [{ dueDate: '2025-04-01T09:00:00Z', title: 'Run', status: 'onTrack' }] });
    expect(JSON.parse(answer as string)).toEqual({ success: false, error: refusal });
    expect(deps.goalsCreated).not.toHaveBeenCalled();
  });

  it('with an empty list adds nothing but still lists the goals', async () => {
    const { call, deps } = tools();
    expect(await call('createGoals', { goals: [] })).toBe('{"success":true}');
    expect(deps.addGoals).not.toHaveBeenCalled();
    expect(deps.goalsCreated).toHaveBeenCalledTimes(1);
  });
});

describe('one answer with several calls', () => {
  it('runs them one after another in the order asked, and none after a failure', async () => {
    const order: string[] = [];
    let release!: () => void;
    const { byName } = tools({
      searchTranscripts: async (q) => {
        order.push(`search ${q} starts`);
        if (q === 'slow') await new Promise<void>((r) => (release = r));
        if (q === 'broken') throw new Error('index busy');
        order.push(`search ${q} ends`);
        return [];
      },
      goalsCreated: () => void order.push('goals created'),
    });
    // As the client's runner does: every call parsed and started at once.
    const start = (name: string, args: unknown) =>
      (async () => byName[name].function(await byName[name].parse(JSON.stringify(args)), undefined as never, undefined as never))();
    const first = start('getTasks', { query: 'slow' });
    const second = start('createGoals', { goals: [] });
    // A pause to show the goals call waits for the search.
    await new Promise((r) => setTimeout(r, 10));
    expect(order).toEqual(['search slow starts']);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['search slow starts', 'search slow ends', 'goals created']);

    const { byName: again } = tools({
      searchTranscripts: async () => Promise.reject(new Error('index busy')),
      goalsCreated: () => void order.push('created after a failure'),
    });
    const calls = [
      (async () => again.getTasks.function(again.getTasks.parse('{"query":"x"}') as object, undefined as never, undefined as never))(),
      (async () => again.createGoals.function(again.createGoals.parse('{"goals":[]}') as object, undefined as never, undefined as never))(),
    ];
    const settled = await Promise.allSettled(calls);
    expect(settled.map((s) => s.status)).toEqual(['rejected', 'rejected']);
    expect(order).not.toContain('created after a failure');
  });
});

describe('tasks filter and hits', () => {
  it('numbers the non-empty lines from 1 and answers the matching ones', () => {
    expect(lunrSearch(['alpha plan\n\n\nbeta', '', 'gamma plan'], 'plan').sort((a, b) => a.id - b.id)).toEqual([
      { body: 'alpha plan', id: 1 },
      { body: 'gamma plan', id: 3 },
    ]);
    expect(lunrSearch([], 'plan')).toEqual([]);
  });

  it('flattens a hit to the first value of each field, a missing one empty', () => {
    const flat = normalizeSearchResult({ id: ['/a.mp3', '/b.mp3'], title: ['Sync'], main_points: [] } as unknown as SearchResult);
    expect(flat).toEqual({
      id: '/a.mp3',
      name: 'Sync',
      description: '',
      sentiment: '',
      summary: '',
      actionItems: '',
      followUp: '',
      arguments: '',
      relatedTopics: '',
      mainPoints: '',
      stories: '',
    });
  });
});

describe('the application tools', () => {
  it('read the calendar events store and the goals as they are at the call', async () => {
    const { calendarDataModel } = await import('../calendar/stores');
    const { goals } = await import('../goals/goals');
    const { getChatFunctions } = await import('./default-tools');
    const getEvents = getChatFunctions().find((f) => f.name === 'getEvents')!;
    const getGoals = getChatFunctions().find((f) => f.name === 'getGoals')!;
    const run = (f: ChatFunction, args: object) => f.function(f.parse(JSON.stringify(args)), undefined as never, undefined as never);
    const range = { startDate: '2025-03-10T00:00:00Z', endDate: '2025-03-11T00:00:00Z' };
    expect(await run(getEvents, range)).toEqual([]);
    calendarDataModel.update((m) => ({ ...m, item: { ...m.item, events: [event('standup', '2025-03-10T09:00:00Z'), event('later', '2025-04-01T09:00:00Z')] } }));
    goals.set({ list: new Map([['g1', goal('g1', 'onTrack')]]), loaded: false, modalOpen: false });
    expect(((await run(getEvents, range)) as CalendarEvent[]).map((e) => e.uid)).toEqual(['standup']);
    expect(((await run(getGoals, { statuses: [] })) as Goal[]).map((g) => g.UID)).toEqual(['g1']);
  });
});
