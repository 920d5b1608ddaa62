// The calendar stores against the fake maker's service on loopback: the
// refresh sequences, their statuses and files, failures, a tick made while a
// refresh is on its way, and the day cells' recomputation.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { FIXTURE_PROVIDER, pairsOf, type MakerService } from '../../../../tools/fakes/maker-service.mjs';
import type { FakeHandler } from '../../test/fake-handler';
import {
  ADA,
  calendarService,
  CALENDARS_FILE,
  CALENDARS_PATH,
  EVENTS_FILE,
  EVENTS_PATH,
  FAMILY,
  WORK,
} from '../../test/calendar-service';
import type { IStore } from '../core/handler-types';

// The calendar with what it stands on, loaded fresh for each test.
const loadLib = async () => ({
  ...(await import('../core')),
  ...(await import('../settings')),
  ...(await import('../account')),
  ...(await import('../navigation')),
  ...(await import('./index')),
});

const world = calendarService(loadLib);
let fake: MakerService;
let lib: Awaited<ReturnType<typeof loadLib>>;
let handler: FakeHandler;
let logs: { level: string; text: string }[];
let toasts: string[];
beforeEach(() => ({ fake, lib, handler, logs, toasts } = world));

const eventPairs = () => fake.requestsTo(EVENTS_PATH).map((r) => pairsOf(r.path));
const statuses = () => [get(lib.calendarsViewDataModel).status, get(lib.calendarDataModel).status];
const fileItem = (name: string) => (handler.disk.get(name)?.item ?? null) as Record<string, unknown> | null;
const errors = () => logs.filter((l) => l.level === 'error').map((l) => l.text);
const summaries = () => get(lib.calendarEvents).events.map((e) => e.description);

describe('refresh sequences', () => {
  it('first start: every calendar selected, the events of both fetched with the bearer token, both files written', async () => {
    await lib.loadOrRefreshCalendars();
    expect(statuses()).toEqual(['loaded', 'loaded']);
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK, FAMILY]);
    expect(eventPairs()).toEqual([`${FIXTURE_PROVIDER}|${WORK},${FIXTURE_PROVIDER}|${FAMILY}`]);
    const [request] = fake.requestsTo(EVENTS_PATH);
    expect(request.headers).toMatchObject({ authorization: 'Bearer ' + ADA.idToken, 'x-client-id': 'ostrel.macos' });
    expect(summaries()).toContain('Standup');
    expect(summaries()).toContain('Offsite');
    expect(fileItem(CALENDARS_FILE)).toMatchObject({
      selectedCalendarIds: [WORK, FAMILY],
      allEvents: [],
      modalOpen: false,
    });
    expect(Object.keys(fileItem(CALENDARS_FILE)!.providerCalendars as object)).toEqual([WORK, FAMILY]);
    expect((fileItem(EVENTS_FILE)!.events as unknown[]).length).toBe(8);
    const { lastUpdated, nextUpdate } = get(lib.calendarDataModel);
    expect(nextUpdate! - lastUpdated!).toBe(300_000);
    expect(toasts).toEqual([]);
  });

  it('loadOrRefreshCalendars fetches events only when due; refreshCalendarsAndEvents always', async () => {
    // The first call reads the (missing) files, which are due at once: the calendars come twice.
    await lib.loadOrRefreshCalendars();
    expect([fake.requestsTo(CALENDARS_PATH).length, eventPairs().length]).toEqual([2, 1]);
    await lib.loadOrRefreshCalendars();
    expect([fake.requestsTo(CALENDARS_PATH).length, eventPairs().length]).toEqual([3, 1]);
    await lib.refreshCalendarsAndEvents();
    expect([fake.requestsTo(CALENDARS_PATH).length, eventPairs().length]).toEqual([4, 2]);
  });

  it('reads the stored selection and events before fetching, and keeps the stored order of ticks', async () => {
    const later = Date.now() + 60_000;
    handler.disk.set(CALENDARS_FILE, {
      item: { providerCalendars: {}, selectedCalendarIds: [FAMILY, WORK], allEvents: [], modalOpen: false },
      lastUpdated: Date.now(),
      nextUpdate: later,
      status: 'loaded',
    });
    const stored = { ...lib.newCalendarEvent(), description: 'Stored', start: '2026-03-09T10:00:00Z' };
    handler.disk.set(EVENTS_FILE, {
      item: { providerCalendarIds: [], name: '', type: '', events: [stored] },
      lastUpdated: Date.now(),
      nextUpdate: later,
      status: 'loaded',
    });
    fake.calendarDelayMs = 200;
    const done = lib.refreshCalendarsAndEvents();
    await vi.waitFor(() => expect(fake.requestsTo(CALENDARS_PATH)).toHaveLength(1));
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual([FAMILY, WORK]);
    await done;
    expect(eventPairs()).toEqual([`${FIXTURE_PROVIDER}|${FAMILY},${FIXTURE_PROVIDER}|${WORK}`]);
    expect(summaries()).not.toContain('Stored');
  });

  it('without an enabled calendar the events refresh asks nothing and holds no events', async () => {
    fake.calendars = [];
    await lib.refreshCalendarsAndEvents();
    expect(get(lib.enabledCalendars)).toEqual([]);
    expect(eventPairs()).toEqual([]);
    expect(get(lib.calendarEvents).events).toEqual([]);
    expect(statuses()).toEqual(['loaded', 'loaded']);
  });

  it('a selected calendar that has gone stays selected but is not enabled', async () => {
    await lib.setCalendarsView({ selectedCalendarIds: ['gone@example.test', WORK] }, true);
    await lib.refreshCalendarsAndEvents();
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual(['gone@example.test', WORK]);
    expect(get(lib.enabledCalendars).map((c) => c.id)).toEqual([WORK]);
    expect(get(lib.selectableCalendars).map((c) => [c.id, c.selected])).toEqual([
      [WORK, true],
      [FAMILY, false],
    ]);
    expect(new Set(eventPairs())).toEqual(new Set([`${FIXTURE_PROVIDER}|${WORK}`]));
  });
});

describe('failures', () => {
  it.each([
    ['a server error', { status: 500, body: { error: 'down' } }],
    ['a refused sign-in', { status: 401, body: { error: 'unauthorized' } }],
  ])(
    'calendars: %s shows the re-authenticate toast, status "error", retry in 5 s, item and file kept',
    async (_what, answer) => {
      await lib.loadOrRefreshCalendars();
      const before = structuredClone(handler.disk.get(CALENDARS_FILE));
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-03-09T12:00:00Z'));
      fake.script({ path: CALENDARS_PATH, ...answer });
      await lib.refreshCalendars();
      expect(toasts).toEqual(['Unable to fetch calendars. Please re-authenticate your calendars.']);
      expect(errors()).toEqual([]);
      const model = get(lib.calendarsViewDataModel);
      expect([model.status, model.nextUpdate! - Date.now()]).toEqual(['error', 5000]);
      expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK, FAMILY]);
      expect(handler.disk.get(CALENDARS_FILE)).toEqual(before);
      // A 401 the client cannot mend signs the user out.
      expect(get(lib.user).idToken).toBe(answer.status === 401 ? '' : ADA.idToken);
    },
  );

  it('events: a failed request is an error line without the calendar toast; the events stay', async () => {
    await lib.loadOrRefreshCalendars();
    fake.script({ path: EVENTS_PATH, status: 500 });
    await lib.refreshCalendarsEvents();
    expect(toasts).toEqual([]);
    expect(errors()).toEqual([expect.stringContaining(`Request to ${fake.url}${EVENTS_PATH}?pairs=`)]);
    expect(get(lib.calendarDataModel).status).toBe('error');
    expect(summaries()).toContain('Standup');
    // An envelope in "error" is not refreshed by the due check; a direct refresh is.
    await lib.updateOutdatedCalendarEvents();
    expect(eventPairs()).toHaveLength(2);
    await lib.refreshCalendarsEvents();
    expect(get(lib.calendarDataModel).status).toBe('loaded');
  });

  it.each([
    ['calendars', CALENDARS_PATH, { providers: [] }],
    ['events', EVENTS_PATH, 'maintenance'],
  ])(
    '%s: a reply that is not a list fails the refresh, logged, and keeps what was there',
    async (_what, path, body) => {
      await lib.loadOrRefreshCalendars();
      fake.script({ path, body });
      await lib.refreshCalendarsAndEvents();
      expect(errors()).toEqual([expect.stringContaining('Unknown error fetching item: UnreadableReplyError')]);
      expect(toasts).toEqual([]);
      expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK, FAMILY]);
      expect(summaries()).toContain('Standup');
    },
  );

  it('a stored file that cannot be read starts empty, then fetches', async () => {
    await handler.loadDurableStore(CALENDARS_FILE);
    const damaged: IStore = {
      get: async () => undefined,
      set: async () => {},
      entries: async () => Promise.reject(new Error('store file .providers.calendars.dat does not hold a JSON object')),
      delete: async () => false,
      save: async () => {},
    };
    const load = handler.loadDurableStore.bind(handler);
    handler.loadDurableStore = async (name: string) => (name === CALENDARS_FILE ? damaged : load(name));
    await expect(lib.loadOrRefreshCalendars()).rejects.toThrow('does not hold a JSON object');
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK, FAMILY]);
    expect(fake.requestsTo(CALENDARS_PATH).length).toBeGreaterThan(0);
    // The events still load.
    expect(summaries()).toContain('Standup');
    expect(errors()[0]).toContain('Could not read .providers.calendars.dat; starting without it');
  });
});

describe('the selection', () => {
  it('a tick made while a calendars refresh is on its way is kept', async () => {
    await lib.loadOrRefreshCalendars();
    fake.calendarDelayMs = 300;
    const refresh = lib.refreshCalendars();
    await vi.waitFor(() => expect(fake.requestsTo(CALENDARS_PATH)).toHaveLength(2));
    lib.setCalendarsView({ selectedCalendarIds: [WORK] }).catch(() => {});
    await refresh;
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK]);
    expect(fileItem(CALENDARS_FILE)!.selectedCalendarIds).toEqual([WORK]);
  });

  it('unticking every calendar selects all of them again at the next calendars refresh', async () => {
    await lib.loadOrRefreshCalendars();
    await lib.setCalendarsView({ selectedCalendarIds: [] }, true);
    expect(get(lib.enabledCalendars)).toEqual([]);
    await lib.refreshCalendars();
    expect(get(lib.calendarsView).selectedCalendarIds).toEqual([WORK, FAMILY]);
  });
});

describe('day cells', () => {
  const range = (start: string, end: string) => ({ start, end });
  const WEEK_A = range('2026-03-09T00:00:00.000Z', '2026-03-15T00:00:00.000Z');
  const WEEK_B = range('2026-03-16T00:00:00.000Z', '2026-03-22T00:00:00.000Z');
  const MONTH = range('2026-02-23T00:00:00.000Z', '2026-04-05T00:00:00.000Z');

  it('the range in the store is computed at once; ranges asked within 100 ms run at its end, the last one winning', async () => {
    vi.useFakeTimers();
    await vi.advanceTimersByTimeAsync(200);
    lib.calendarViewStore.set(WEEK_A);
    expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_A);
    await vi.advanceTimersByTimeAsync(0);
    expect(get(lib.calendarViewEvents)).toHaveLength(7);
    await vi.advanceTimersByTimeAsync(30);
    lib.calendarViewStore.set(MONTH);
    lib.calendarViewStore.set(WEEK_B);
    expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_A);
    await vi.advanceTimersByTimeAsync(69);
    expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_A);
    await vi.advanceTimersByTimeAsync(1);
    expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_B);
    expect(get(lib.calendarViewEvents).map((d) => d.date)[0]).toBe('2026-03-16');
    // Back to the range computed last while another one is held: the held one must not win.
    lib.calendarViewStore.set(MONTH);
    lib.calendarViewStore.set(WEEK_B);
    await vi.advanceTimersByTimeAsync(100);
    expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_B);
  });

  it('the same range again recomputes nothing; the soft recomputation waits for cells 5 s old', async () => {
    vi.useFakeTimers();
    await vi.advanceTimersByTimeAsync(200);
    lib.calendarViewStore.set(WEEK_A);
    await vi.advanceTimersByTimeAsync(0);
    const first = get(lib.calendarViewEventsStore).lastRefreshed;
    await vi.advanceTimersByTimeAsync(1000);
    lib.calendarViewStore.set({ ...WEEK_A });
    lib.softRecomputeCalendarEvents();
    await vi.advanceTimersByTimeAsync(200);
    expect(get(lib.calendarViewEventsStore).lastRefreshed).toBe(first);
    await vi.advanceTimersByTimeAsync(4000);
    lib.softRecomputeCalendarEvents();
    await vi.advanceTimersByTimeAsync(0);
    expect(get(lib.calendarViewEventsStore).lastRefreshed).toBeGreaterThan(first!);
  });

  it('the cells follow the stores only when recomputed', async () => {
    lib.calendarViewStore.set(WEEK_A);
    await vi.waitFor(() => expect(get(lib.calendarViewEventsStore)).toMatchObject(WEEK_A));
    await lib.loadOrRefreshCalendars();
    expect(get(lib.calendarViewEvents).flatMap((d) => d.events)).toEqual([]);
    lib.recomputeCalendarEvents();
    await vi.waitFor(() => expect(get(lib.calendarViewEvents)[0].events.length).toBeGreaterThan(0));
    expect(get(lib.calendarViewEvents)[0].events.map((e) => e.name)).toEqual(['Standup', 'Late review', 'Open end']);
  });
});
