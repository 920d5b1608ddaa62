// The calendar at start-up and without a sign-in: the start-up load refreshes
// it, and a calendar fetch without a token signs out.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { pairsOf, type MakerService } from '../../../../tools/fakes/maker-service.mjs';
import type { FakeHandler } from '../../test/fake-handler';
import { calendarService, EVENTS_PATH } from '../../test/calendar-service';

const loadLib = async () => ({
  ...(await import('../core')),
  ...(await import('../settings')),
  ...(await import('../account')),
  ...(await import('../navigation')),
  ...(await import('../calendar')),
  ...(await import('./index')),
});

const world = calendarService(loadLib);
let fake: MakerService;
let lib: Awaited<ReturnType<typeof loadLib>>;
let handler: FakeHandler;
let logs: { level: string; text: string }[];
beforeEach(() => ({ fake, lib, handler, logs } = world));

const eventPairs = () => fake.requestsTo(EVENTS_PATH).map((r) => pairsOf(r.path));
const errors = () => logs.filter((l) => l.level === 'error').map((l) => l.text);

describe('the calendar and the session', () => {
  const WEEK_A = { start: '2026-03-09T00:00:00.000Z', end: '2026-03-15T00:00:00.000Z' };

  it('without a sign-in: no calendars and no request; the events fetch signs out', async () => {
    await lib.setUser({ idToken: '' }, true);
    lib.viewer.update((v) => ({ ...v, activeType: 'calendar' }));
    expect(await lib.fetchCalendars()).toEqual({});
    expect(await lib.fetchCalendarEvents()).toEqual([]);
    expect(errors()).toEqual(['No auth token found - cannot fetch calendars.', 'No auth token found.']);
    expect(get(lib.viewer).activeType).toBe('home');
    expect(fake.requests.filter((r) => r.path.includes('/providers/'))).toEqual([]);
  });

  it('start-up after sign-in refreshes calendars and events, then computes the cells; a visitor asks for nothing', async () => {
    handler.loadFromDB = vi.fn(async () => {});
    handler.loadGoalsFromCache = vi.fn(async () => {});
    lib.calendarViewStore.set(WEEK_A);
    await lib.updateLayout();
    expect(eventPairs().length).toBeGreaterThan(0);
    await vi.waitFor(() => expect(get(lib.calendarViewEvents)[0].events.length).toBe(3));

    await lib.setUser({ idToken: '' }, true);
    fake.requests.length = 0;
    await lib.updateLayout();
    expect(fake.requests.filter((r) => r.path.includes('/providers/'))).toEqual([]);
  });
});
