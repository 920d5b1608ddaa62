import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get, writable } from 'svelte/store';
import type { Config } from '@ostrel/common';
import { emptyConfig, initialViewer, type Memory, type Viewer } from '@ostrel/sharedlib';
import { createGoTo } from './navigation';

interface FakeTranscript {
  name: string;
  meeting: { date: string; minutes: null } | null;
}

const held: Record<string, FakeTranscript> = {
  '/home/u/.cache/recordings/new-1.mp3': {
    name: 'Standup',
    meeting: { date: '2026-01-02T10:00:00.000Z', minutes: null },
  },
};

let logs: unknown[][];
function setup(start: Partial<Viewer> = {}, { configLoaded = true, failLoad = '' } = {}) {
  const viewer = writable<Viewer>({ ...initialViewer(new Date(2026, 0, 5)), ...start });
  const config = writable<Config>({ ...emptyConfig, loaded: configLoaded });
  const calls: string[] = [];
  const copies: FakeTranscript[] = [];
  const goTo = createGoTo<FakeTranscript>({
    viewer,
    config,
    loadConfig: async () => {
      calls.push('loadConfig');
      if (failLoad === 'config') throw new Error('settings unreadable');
    },
    loadOrRefreshCalendars: async () => {
      calls.push('loadOrRefreshCalendars');
      // The dialog opens before the load finishes; the view changes only after.
      calls.push(`during load: dialog ${get(viewer).calendarModalOpen}, view ${get(viewer).activeType}`);
      if (failLoad === 'calendars') throw new Error('calendars unreachable');
    },
    selectDevice: () => calls.push('SELECT_DEVICE'),
    findTranscript: (path) => held[path],
    transcriptToMemory: (t) => {
      copies.push(t);
      return { id: 'memory of ' + t.name, source: 'recording' } as Memory;
    },
  });
  return { viewer, goTo, calls, copies };
}

beforeEach(() => {
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...args) => void logs.push(args));
  vi.spyOn(console, 'error').mockImplementation((...args) => void logs.push(['error', ...args]));
});
afterEach(() => vi.restoreAllMocks());

describe('navigation links', () => {
  // [link, start, changed fields, calls]
  const cases: [string | null, Partial<Viewer>, Partial<Viewer>, string[]][] = [
    ['/calendar', { timeGrain: 'day' }, { activeType: 'calendar', timeGrain: 'week' }, []],
    ['/calendar', { timeGrain: 'all' }, { activeType: 'calendar', timeGrain: 'week' }, []],
    ['/calendar', { timeGrain: 'month' }, { activeType: 'calendar' }, []],
    ['/calendar', { timeGrain: 'week' }, { activeType: 'calendar' }, []],
    ['/calendar/week', { timeGrain: 'month' }, { activeType: 'calendar', timeGrain: 'week' }, []],
    ['/calendar/month', { timeGrain: 'day' }, { activeType: 'calendar', timeGrain: 'month' }, []],
    [
      '/calendar-settings',
      { timeGrain: 'day' },
      { calendarModalOpen: true, activeType: 'calendar', timeGrain: 'week' },
      ['loadOrRefreshCalendars', 'during load: dialog true, view home'],
    ],
    ['/home', { activeType: 'goal' }, { activeType: 'home' }, []],
    ['/about', {}, { activeType: 'about' }, []],
    ['/goals', { timeGrain: 'week', folder: 'inbox' }, { activeType: 'goal', timeGrain: 'all', folder: 'all' }, []],
    ['/goals/today', {}, { activeType: 'goal', timeGrain: 'all' }, []],
    ['/configuration/devices', {}, {}, ['SELECT_DEVICE']],
    ['/configuration/settings', {}, { activeType: 'config' }, []],
    [
      '/docs//home/u/.cache/recordings/new-1.mp3',
      {},
      { popoverCalendarEvent: { id: 'memory of Standup', source: 'recording' } as Memory },
      [],
    ],
    // A recording the store does not hold, and paths that name none.
    ['/docs//home/u/elsewhere.mp3', {}, {}, []],
    ['/docs/', {}, {}, []],
    ['/docs', {}, {}, []],
    // Unknown links, near misses and no link at all do nothing.
    ['/calendar/day', {}, {}, []],
    ['/Home', {}, {}, []],
    ['https://example.org/', {}, {}, []],
    ['', {}, {}, []],
    [null, {}, {}, []],
  ];

  it.each(cases)('%s from %o changes %o', async (link, start, changed, calls) => {
    const t = setup(start);
    const before = get(t.viewer);
    const expected = { ...before, ...changed };
    await t.goTo(link);
    expect(get(t.viewer)).toEqual(expected);
    expect(t.calls).toEqual(calls);
    expect(logs[0]).toEqual(['handleGoTo:', link]);
  });

  it('loads the settings first when they are not loaded, logging "Open Config"', async () => {
    const t = setup({}, { configLoaded: false });
    await t.goTo('/configuration/settings');
    expect(t.calls).toEqual(['loadConfig']);
    expect(get(t.viewer).activeType).toBe('config');
    expect(logs.slice(0, 2)).toEqual([['handleGoTo:', '/configuration/settings'], ['Open Config']]);
  });

  it.each([
    ['/configuration/settings', 'config', {}],
    ['/calendar-settings', 'calendars', { calendarModalOpen: true }],
  ] as const)('%s leaves the view where it was when its load fails', async (link, failLoad, changed) => {
    const t = setup({ activeType: 'goal' }, { configLoaded: false, failLoad });
    const before = { ...get(t.viewer) };
    await t.goTo(link);
    expect(get(t.viewer)).toEqual({ ...before, ...changed });
    expect(logs.some((l) => l[0] === 'error')).toBe(true);
  });

  it('hands the popover a copy, so the stored record is never the one edited', async () => {
    const t = setup();
    await t.goTo('/docs//home/u/.cache/recordings/new-1.mp3');
    const stored = held['/home/u/.cache/recordings/new-1.mp3'];
    expect(t.copies[0]).toEqual(stored);
    expect(t.copies[0]).not.toBe(stored);
    expect(t.copies[0].meeting).not.toBe(stored.meeting);
  });
});
