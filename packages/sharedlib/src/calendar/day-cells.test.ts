// Day cells under several zones, on weeks that hold a daylight-saving change.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import type { CalendarEvent } from '@ostrel/common';
import { formatTime } from '@ostrel/toolslib';
import type { Transcript } from '../core/transcript';
import { calendarDays, transcriptToMemory, weekRowLines } from './day-cells';
import { addLocalDays, eventDayKey, localDateOf, monthRange, weekRange } from './local-days';

const ZONES = ['UTC', 'America/Los_Angeles', 'Asia/Tokyo', 'Europe/Berlin'];
// Wednesdays of weeks whose Sunday changes the clocks in Los Angeles (spring,
// autumn) or Berlin (spring).
const WEEKS = ['2026-03-04', '2026-03-25', '2026-10-28'];
const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
});

/** A YYYY-MM-DD text moved by whole days, computed without any zone. */
const plusDays = (date: string, days: number) => {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
};
const weekdayOf = (date: string) => new Date(date + 'T00:00:00Z').getUTCDay();
/** Local wall-clock time on a date. */
const localAt = (date: string, hour: number, minute = 0) => {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y, m - 1, d, hour, minute);
};

const event = (fields: Partial<CalendarEvent>): CalendarEvent => ({
  providerId: 'p',
  calendarId: 'c',
  description: 'Event',
  uid: null,
  location: null,
  notes: null,
  attendees: null,
  start: null,
  end: null,
  ...fields,
});

const recording = (path: string, date: Date | string | null, title = ''): Transcript =>
  ({
    id: path,
    file: { path },
    name: path,
    status: 'transcribed',
    rawOutput: [],
    editedOutput: [],
    fileExists: true,
    meeting: { date, attendees: ['You'], recording: path, minutes: title ? { title } : null },
  }) as unknown as Transcript;

const cellsOf = (
  range: { start: string; end: string },
  events: CalendarEvent[] = [],
  list: Transcript[] = [],
  today = new Date(),
) =>
  calendarDays(
    range.start,
    range.end,
    events,
    list,
    localDateOf(plusDays(range.start.slice(0, 10), 10))!.getMonth(),
    today,
  );

describe.each(ZONES)('in %s', (zone) => {
  beforeEach(() => {
    process.env.TZ = zone;
  });

  it.each(WEEKS)('the week of %s: 7 local days from Monday, every one of them a whole day', (wednesday) => {
    const range = weekRange(wednesday);
    expect(new Date(range.start).getTime()).toBe(localAt(plusDays(wednesday, -2), 0).getTime());
    const cells = cellsOf(range);
    expect(cells.map((c) => c.date)).toEqual([-2, -1, 0, 1, 2, 3, 4].map((n) => plusDays(wednesday, n)));
    expect(weekdayOf(cells[0].date)).toBe(1);
  });

  it.each(WEEKS)('the month of %s: 42 local days from the Monday on or before the 1st', (day) => {
    const cells = cellsOf(monthRange(day));
    expect(cells).toHaveLength(42);
    const first = day.slice(0, 8) + '01';
    expect(weekdayOf(cells[0].date)).toBe(1);
    expect(cells.map((c) => c.date)).toContain(first);
    expect(cells.slice(1).every((c, i) => c.date === plusDays(cells[i].date, 1))).toBe(true);
  });

  it('the initial range, an instant to the same instant 7 local days later, has 8 cells; both ends count', () => {
    for (const wednesday of WEEKS) {
      const now = localAt(wednesday, 13, 45);
      expect(calendarDays(now, addLocalDays(now, 7), [], [], 0, now)).toHaveLength(8);
      const monday = localAt(plusDays(wednesday, -2), 0);
      expect(calendarDays(monday, addLocalDays(monday, 6), [], [], 0, now)).toHaveLength(7);
      expect(calendarDays(monday, addLocalDays(monday, 41), [], [], 0, now)).toHaveLength(42);
    }
  });

  it.each(WEEKS)(
    'the week of %s: items at 00:30, 12:00 and 23:30 local, and all-day items, sit on their own day',
    (wednesday) => {
      const range = weekRange(wednesday);
      const days = [-2, -1, 0, 1, 2, 3, 4].map((n) => plusDays(wednesday, n));
      const events: CalendarEvent[] = [];
      for (const date of days) {
        for (const [h, m] of [
          [0, 30],
          [12, 0],
          [23, 30],
        ]) {
          // Sent in UTC, with an offset, and as a local time without one.
          const instant = localAt(date, h, m);
          events.push(event({ description: `${date} ${h}:${m} Z`, start: instant.toISOString() }));
          const offset = -instant.getTimezoneOffset();
          const sign = offset < 0 ? '-' : '+';
          const hhmm = `${String(Math.floor(Math.abs(offset) / 60)).padStart(2, '0')}:${String(Math.abs(offset) % 60).padStart(2, '0')}`;
          events.push(
            event({
              description: `${date} ${h}:${m} offset`,
              start: `${date}T${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:00${sign}${hhmm}`,
            }),
          );
          events.push(
            event({
              description: `${date} ${h}:${m} local`,
              start: `${date}T${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:00`,
            }),
          );
        }
        events.push(event({ description: `${date} all day`, start: date, end: plusDays(date, 1) }));
      }
      const cells = cellsOf(range, events);
      for (const cell of cells) {
        expect(cell.events.map((e) => e.name.slice(0, 10)).every((d) => d === cell.date)).toBe(true);
        expect(cell.events).toHaveLength(10);
      }
      const allDay = cells[2].events.at(-1)!;
      expect([allDay.time, allDay.datetime]).toEqual(['12:00 AM', localAt(wednesday, 0).toISOString()]);
    },
  );

  it.each(WEEKS)('the week of %s: recordings sit on the local day of their meeting date', (wednesday) => {
    const sunday = plusDays(wednesday, 4);
    const list = [
      recording('/r/late.mp3', localAt(sunday, 23, 50).toISOString()),
      recording('/r/early.mp3', localAt(sunday, 0, 10)),
      recording('/r/undated.mp3', null),
      recording('/r/bad.mp3', 'not a date'),
    ];
    const cells = cellsOf(weekRange(wednesday), [], list);
    expect(cells[6].events.map((e) => e.id)).toEqual(['/r/late.mp3', '/r/early.mp3']);
    expect(cells.slice(0, 6).every((c) => c.events.length === 0)).toBe(true);
  });

  it.each(WEEKS)('the week of %s: today and the month shown', (wednesday) => {
    const range = weekRange(wednesday);
    // Early morning and late evening are when a zone far from UTC is on another UTC date.
    for (const hour of [0, 6, 18, 23]) {
      const today = localAt(wednesday, hour, 30);
      const cells = calendarDays(range.start, range.end, [], [], today.getMonth(), today);
      expect(cells.filter((c) => c.isToday).map((c) => c.date)).toEqual([wednesday]);
    }
    const month = monthRange(wednesday);
    const shown = localDateOf(wednesday)!.getMonth();
    const cells = calendarDays(month.start, month.end, [], [], shown, localAt('2025-01-15', 12));
    expect(cells.filter((c) => c.isCurrentMonth).map((c) => c.date.slice(0, 7))).toEqual(
      Array(cells.filter((c) => c.date.slice(0, 7) === wednesday.slice(0, 7)).length).fill(wednesday.slice(0, 7)),
    );
    expect(cells.some((c) => c.isToday)).toBe(false);
    expect(cells.every((c) => c.isCurrentMonth === true || !('isCurrentMonth' in c))).toBe(true);
  });

  it.each(WEEKS)(
    'the week of %s: 9:30 to 10:15 takes lines 116 to 125; a recording at 14:00 takes 6 rows from 170',
    (wednesday) => {
      for (const date of [wednesday, plusDays(wednesday, 4)]) {
        const item = {
          calendarEvent: { start: localAt(date, 9, 30).toISOString(), end: localAt(date, 10, 15).toISOString() },
        };
        expect(weekRowLines(item)).toEqual({ from: 116, to: 125 });
        expect(weekRowLines(transcriptToMemory(recording('/r/a.mp3', localAt(date, 14, 0))))).toEqual({
          from: 170,
          to: 176,
        });
      }
    },
  );
});

describe('items of a day', () => {
  beforeEach(() => {
    process.env.TZ = 'Europe/Berlin';
  });
  const day = '2026-03-09';
  // Read at run time, once the zone is set.
  const range = () => ({ start: localAt(day, 0).toISOString(), end: localAt(day, 0).toISOString() });
  const now = () => localAt(day, 15, 47);

  it("events without a uid get their position among the day's calendar items; repeated uids stay as they are", () => {
    const events = [
      event({ start: `${day}T08:00:00`, uid: 'dup' }),
      event({ start: `${day}T09:00:00` }),
      event({ start: `${day}T10:00:00`, uid: '' }),
      event({ start: `${day}T11:00:00`, uid: 'dup' }),
    ];
    const [cell] = calendarDays(
      range().start,
      range().end,
      events,
      [recording('/r/x.mp3', `${day}T12:00:00`)],
      2,
      now(),
    );
    expect(cell.events.map((e) => [e.id, e.source])).toEqual([
      ['dup', 'calendar'],
      ['2', 'calendar'],
      ['3', 'calendar'],
      ['dup', 'calendar'],
      ['/r/x.mp3', 'recording'],
    ]);
    expect(cell.events[0].calendarEvent).toBe(events[0]);
  });

  // [what, start, end, shown, row lines]
  const cases: [string, string | null, string | null, [string, string] | null, { from: number; to: number } | null][] =
    [
      ['no end: the current time as end, one row', `${day}T09:00:00`, null, ['9:00 AM', 'now'], { from: 110, to: 111 }],
      ['an unreadable end counts as none', `${day}T09:00:00`, 'soon', ['9:00 AM', 'now'], { from: 110, to: 111 }],
      [
        'an end before the start: one row at the start',
        `${day}T09:00:00`,
        `${day}T08:00:00`,
        ['9:00 AM', '8:00 AM'],
        { from: 110, to: 111 },
      ],
      [
        'a length of part of a row rounds, at least one row',
        `${day}T09:32:00`,
        `${day}T09:40:00`,
        ['9:32 AM', '9:40 AM'],
        { from: 116, to: 118 },
      ],
      [
        "past midnight it stops at the day's end",
        `${day}T23:00:00`,
        '2026-03-10T02:00:00',
        ['11:00 PM', '2:00 AM'],
        { from: 278, to: 290 },
      ],
      ['an all-day event fills its day', day, '2026-03-10', ['12:00 AM', '12:00 AM'], { from: 2, to: 290 }],
      ['no start: in no cell', null, `${day}T10:00:00`, null, null],
      ['an unreadable start: in no cell', `${day}T25:99:00`, null, null, null],
      ['a date that does not exist: in no cell', '2026-02-30', null, null, null],
    ];
  it.each(cases)('%s', (_what, start, end, shown, lines) => {
    const e = event({ start, end, description: '<b>x</b>' });
    const [cell] = calendarDays(range().start, range().end, [e], [], 2, now());
    if (!shown) {
      expect(cell.events).toEqual([]);
      expect(eventDayKey(start)).toBeNull();
      return;
    }
    expect([cell.events[0].time, cell.events[0].endTime]).toEqual(
      shown.map((t) => (t === 'now' ? formatTime(now()) : t)),
    );
    expect(weekRowLines(cell.events[0])).toEqual(lines);
  });

  it("a recording: its minutes' title, else its name; 30 minutes from its date; a partial event of its own", () => {
    const at = localAt(day, 14, 5);
    const memory = transcriptToMemory(recording('/r/y.mp3', at.toISOString(), 'Planning'));
    expect(memory).toMatchObject({
      id: '/r/y.mp3',
      name: 'Planning',
      time: '2:05 PM',
      endTime: '2:35 PM',
      datetime: at.toISOString(),
      href: '#',
      source: 'recording',
      calendarEvent: {
        start: at.toISOString(),
        end: new Date(at.getTime() + 30 * 60_000).toISOString(),
        description: 'Planning',
      },
    });
    expect(transcriptToMemory(recording('/r/z.mp3', at)).name).toBe('/r/z.mp3');
  });
});
