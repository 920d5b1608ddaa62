import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  convertEventFormat,
  encodePairs,
  formEncode,
  readProviderCalendars,
  readProviderEvents,
  UnreadableReplyError,
} from './service-data';

let warnings: string[];
beforeEach(() => {
  warnings = [];
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args.join(' ')));
});
afterEach(() => vi.restoreAllMocks());

describe('convertEventFormat', () => {
  const full = {
    summary: 'Standup',
    id: 'ev1',
    location: 'Room 4',
    description: 'Notes',
    htmlLink: 'https://calendar.example.test/ev1',
    attendees: [{ displayName: 'Ada', email: 'ada@example.test' }, { email: 'bob@example.test' }, { displayName: '' }],
    start: { dateTime: '2026-03-09T09:30:00-07:00', date: '2026-03-01' },
    end: { date: '2026-03-10' },
    etag: 'ignored',
  };

  it('reads every field the calendar needs and nothing else', () => {
    expect(convertEventFormat(full, 'p', 'c')).toEqual({
      providerId: 'p',
      calendarId: 'c',
      description: 'Standup',
      uid: 'ev1',
      location: 'Room 4',
      notes: 'Notes',
      url: 'https://calendar.example.test/ev1',
      attendees: [{ name: 'Ada', email: 'ada@example.test' }, { email: 'bob@example.test' }, {}],
      start: '2026-03-09T09:30:00-07:00',
      end: '2026-03-10',
    });
  });

  // [what, resource, expected fields]
  const cases: [string, unknown, Record<string, unknown>][] = [
    [
      'missing fields',
      {},
      {
        description: 'No Title',
        uid: null,
        location: null,
        notes: null,
        url: null,
        attendees: null,
        start: null,
        end: null,
      },
    ],
    [
      'empty texts count as missing',
      { summary: '', id: '', location: '', description: '', htmlLink: '', start: { dateTime: '', date: '2026-03-02' } },
      { description: 'No Title', uid: null, location: null, notes: null, url: null, start: '2026-03-02' },
    ],
    ['an empty attendee list stays a list', { attendees: [] }, { attendees: [] }],
    ['an attendee list that is not a list is none', { attendees: 'ada' }, { attendees: null }],
    ['a numeric id becomes text', { id: 42 }, { uid: '42' }],
    [
      'fields of the wrong kind are missing',
      { summary: 7, start: 'tomorrow', end: { dateTime: 5 } },
      {
        description: 'No Title',
        start: null,
        end: null,
      },
    ],
    ['a resource that is not a record', 'nonsense', { description: 'No Title', uid: null }],
    ['markup stays text', { summary: '<script>x()</script>' }, { description: '<script>x()</script>' }],
  ];
  it.each(cases)('%s', (_what, resource, fields) => {
    expect(convertEventFormat(resource, 'p', 'c')).toMatchObject({ providerId: 'p', calendarId: 'c', ...fields });
  });
});

describe('pairs and their form encoding', () => {
  it.each([
    [[], ''],
    [[['p', 'a']], 'p|a'],
    [
      [
        ['p', 'a'],
        ['q', 'b'],
      ],
      'p|a,q|b',
    ],
  ] as [[string, string][], string][])('encodePairs(%j) is %j', (pairs, text) => {
    expect(encodePairs(pairs)).toBe(text);
  });

  it.each([
    ['p|a,q|b', 'p%7Ca,q%7Cb'],
    ['work@example.test', 'work%40example.test'],
    ['a b', 'a+b'],
    ['a+b', 'a%2Bb'],
    [': $ , [ ]', ':+$+,+[+]'],
    ['x&y=z/?#%', 'x%26y%3Dz%2F%3F%23%25'],
    ['ü日本', '%C3%BC%E6%97%A5%E6%9C%AC'],
    ['😀', '%F0%9F%98%80'],
    ["-_.!~*'()", "-_.!~*'()"],
    ['\uD800x', '%EF%BF%BDx'],
  ])('%j is sent as %j', (value, sent) => {
    expect(formEncode(value)).toBe(sent);
  });

  // A form decoder (as a service reads the query) gives back the very pairs text.
  it.each([[['prov 1', 'Family & friends|ü,2']], [['p,1', 'a|b c']], [['πρ', 'カレンダー:[1]$']]])(
    'ids with separators, spaces and non-ASCII characters survive: %j',
    (pair) => {
      const text = encodePairs([pair as [string, string], ['q', 'b']]);
      expect(new URLSearchParams('pairs=' + formEncode(text)).get('pairs')).toBe(text);
    },
  );
});

describe('service replies', () => {
  it('calendars: reply order, the first position and the last value of a repeated id, and ids that are not keys of a plain object', () => {
    const map = readProviderCalendars([
      { provider: { id: 'p1' }, calendars: [{ id: 'b', data: { n: 1 } }, { id: 'a' }] },
      {
        provider: { id: 'p2' },
        calendars: [
          { id: 'b', data: { n: 2 } },
          { id: '__proto__', data: {} },
        ],
      },
    ]);
    expect(Object.keys(map)).toEqual(['b', 'a', '__proto__']);
    expect(map.b).toEqual({ id: 'b', providerId: 'p2', providerType: 'GOOGLE_CALENDAR', data: { n: 2 } });
    expect(map.a.data).toEqual({});
    expect(Object.getPrototypeOf(map)).toBe(Object.prototype);
  });

  it('calendars: providers without calendars and calendars without ids are skipped and logged', () => {
    const map = readProviderCalendars([
      { provider: { id: 'p1' } },
      { provider: {}, calendars: [{ id: 'x' }] },
      null,
      { provider: { id: 'p2' }, calendars: [{ data: {} }, 'junk', { id: 'ok' }] },
    ]);
    expect(Object.keys(map)).toEqual(['ok']);
    expect(warnings).toHaveLength(5);
  });

  it('events: every resource in reply order, repeats kept, bad elements skipped and logged', () => {
    const events = readProviderEvents([
      {
        id: 'p1',
        c: [{ id: 'c1', c: [{ id: 'e1' }, { id: 'e2' }, 3] }, { id: 'c2', c: [{ id: 'e1' }] }, { id: 'c3' }],
      },
      { c: [] },
      { id: 'p2', c: 'nope' },
    ]);
    expect(events.map((e) => [e.providerId, e.calendarId, e.uid])).toEqual([
      ['p1', 'c1', 'e1'],
      ['p1', 'c1', 'e2'],
      ['p1', 'c2', 'e1'],
    ]);
    expect(warnings).toHaveLength(4);
  });

  it.each([{}, 'text', null, 5])('a reply that is not a list (%j) fails as unreadable', (reply) => {
    expect(() => readProviderCalendars(reply)).toThrow(UnreadableReplyError);
    expect(() => readProviderEvents(reply)).toThrow(UnreadableReplyError);
  });
});
