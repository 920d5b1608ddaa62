// The calendar stores against the fake maker's service on loopback, for the
// tests of the calendar and of the start-up: fresh modules per test, the
// user Ada signed in, every log line and calendar toast kept.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import {
  calendarFixture,
  FIXTURE_CALENDARS,
  startMakerService,
  type MakerService,
} from '../../../tools/fakes/maker-service.mjs';
import { FakeHandler } from './fake-handler';
import type * as Core from '../src/core';
import type * as Settings from '../src/settings';
import type * as Account from '../src/account';
import type * as Calendar from '../src/calendar';

export const ADA = {
  createdAt: '2024-01-01',
  deletedAt: '',
  email: 'ada@example.test',
  firstName: 'Ada',
  id: 'user-ada',
  idToken: 'tok-ada-cal1',
  lastName: 'L',
};
export const [WORK, FAMILY] = FIXTURE_CALENDARS;
export const CALENDARS_FILE = '.providers.calendars.dat';
export const EVENTS_FILE = '.providers.calendar.events.dat';
export const EVENTS_PATH = '/api/private/providers/events';
export const CALENDARS_PATH = '/api/private/providers/calendars';

type CalendarLib = typeof Core & typeof Settings & typeof Account & typeof Calendar;

export interface CalendarWorld<L> {
  fake: MakerService;
  lib: L;
  handler: FakeHandler;
  logs: { level: string; text: string }[];
  toasts: string[];
}

/** Registers the hooks; the world's fields are set anew before each test. */
export function calendarService<L extends CalendarLib>(load: () => Promise<L>): CalendarWorld<L> {
  const world = { logs: [], toasts: [] } as unknown as CalendarWorld<L>;
  const originalTz = process.env.TZ;
  beforeAll(async () => {
    // Day cells are read in UTC, where the fixture's times are written.
    process.env.TZ = 'UTC';
    world.fake = await startMakerService({ users: [ADA] });
  });
  afterAll(async () => {
    process.env.TZ = originalTz;
    await world.fake.close();
  });

  beforeEach(async () => {
    vi.resetModules();
    const lib = await load();
    // As in the app, the start-up load decides what a refused sign-in does: it signs out.
    await import('../src/session');
    world.lib = lib;
    const fake = world.fake;
    fake.requests.length = 0;
    fake.calendarDelayMs = 0;
    fake.addUser(ADA);
    const fixture = calendarFixture({ today: '2026-03-09', timeZone: 'UTC' });
    fake.calendars = fixture.calendars;
    fake.events = fixture.events;
    world.handler = new FakeHandler();
    world.handler.disk.set('.settings.dat', { 'api-endpoint': fake.url });
    lib.setHandler(world.handler);
    const logs: CalendarWorld<L>['logs'] = [];
    world.logs = logs;
    for (const level of ['log', 'warn', 'error'] as const) {
      vi.spyOn(console, level).mockImplementation(
        (...args: unknown[]) => void logs.push({ level, text: args.map(String).join(' ') }),
      );
    }
    const toasts: string[] = [];
    world.toasts = toasts;
    lib.setCalendarErrorToast((m) => toasts.push(m));
    await lib.loadConfig();
    await lib.loadStoredUser();
    await lib.setUser(ADA, true, 'loaded');
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return world;
}
