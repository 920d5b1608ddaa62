import { afterAll, describe, expect, it, vi } from 'vitest';
import {
  dateComparisonStr,
  dueDateString,
  formatTime,
  fromDateStr,
  getDateStr,
  getDateStrLocal,
  getEventMinutes,
  getLocalDate,
  getPreviousMonday,
  getTimeStrLocal,
  timeBetween,
} from './dates';

// Node re-reads TZ whenever it changes, so one run covers several zones.
const ZONES = ['UTC', 'America/Los_Angeles', 'Europe/Berlin', 'Asia/Kolkata', 'Pacific/Auckland', 'Pacific/Kiritimati'];
const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
  vi.useRealTimers();
});

describe('timeBetween and dueDateString', () => {
  const at = (s: number) => new Date(Date.UTC(2024, 0, 1) + s * 1000);
  it.each([
    [86400, '24 hours'],
    [90000, '1 days'],
    [59, '59 seconds'],
    [61, '1 minutes'],
    [0, '0 seconds'],
    [-5, '-5 seconds'],
    [2 * 31536000 + 5, '2 years'],
    [3 * 2592000, '3 months'],
  ])('%i s gives %s', (seconds, text) => {
    expect(timeBetween(at(0), at(seconds))).toBe(text);
  });

  it('rounds a fractional negative span down', () => {
    expect(timeBetween(new Date(1000), new Date(500))).toBe('-1 seconds');
  });

  it('says "in" for the future and "ago" for the past', () => {
    const now = new Date(Date.UTC(2024, 5, 1, 12));
    expect(dueDateString(now, new Date(now.getTime() + 3.5 * 86400_000))).toBe('in 3 days');
    expect(dueDateString(now, new Date(now.getTime() - 2 * 86400_000 - 1000))).toBe('2 days ago');
  });
});

describe.each(ZONES)('in %s', (zone) => {
  process.env.TZ = zone;

  it('local and UTC day keys agree with the zone', () => {
    process.env.TZ = zone;
    const instant = new Date(Date.UTC(2024, 2, 9, 23, 30)); // 2024-03-09T23:30Z
    expect(getDateStr(instant)).toBe('2024-03-09');
    const local = new Intl.DateTimeFormat('en-CA', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
    }).format(instant);
    expect(getDateStrLocal(instant)).toBe(local);
    const hm = new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(instant);
    expect(getTimeStrLocal(instant)).toBe(hm);
  });

  it('formats 12-hour times and short dates from local fields', () => {
    process.env.TZ = zone;
    expect(formatTime(new Date(2024, 6, 4, 0, 5))).toBe('12:05 AM');
    expect(formatTime(new Date(2024, 6, 4, 12, 0))).toBe('12:00 PM');
    expect(formatTime(new Date(2024, 6, 4, 15, 7))).toBe('3:07 PM');
    expect(dateComparisonStr(new Date(2024, 6, 4, 15, 7))).toBe('7/4/24');
  });

  it('getLocalDate shifts so that UTC fields show the local wall clock', () => {
    process.env.TZ = zone;
    const instant = new Date(2024, 10, 3, 8, 45, 12);
    const shifted = getLocalDate(instant);
    expect([shifted.getUTCFullYear(), shifted.getUTCMonth(), shifted.getUTCDate()]).toEqual([2024, 10, 3]);
    expect([shifted.getUTCHours(), shifted.getUTCMinutes(), shifted.getUTCSeconds()]).toEqual([8, 45, 12]);
  });

  it.each(['2024-02-29', '2024-03-31', '2024-01-30', '2023-12-31', '2024-06-01'])(
    'fromDateStr keeps the day of %s even late in a short month',
    (text) => {
      process.env.TZ = zone;
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(Date.UTC(2024, 1, 10, 9, 0))); // a 29-day month
      const d = fromDateStr(text);
      vi.useRealTimers();
      expect(getDateStrLocal(d)).toBe(text);
    },
  );

  it('getPreviousMonday works on the UTC weekday and keeps the time', () => {
    process.env.TZ = zone;
    const monday = new Date(Date.UTC(2024, 0, 8, 10, 30));
    expect(getPreviousMonday(monday).toISOString()).toBe('2024-01-08T10:30:00.000Z');
    const sunday = new Date(Date.UTC(2024, 0, 14, 23, 59));
    expect(getPreviousMonday(sunday).toISOString()).toBe('2024-01-08T23:59:00.000Z');
  });
});

it('getDateStr and getDateStrLocal differ east of UTC just after local midnight', () => {
  process.env.TZ = 'Europe/Berlin';
  const justAfterMidnight = new Date(2024, 4, 10, 0, 15);
  expect(getDateStrLocal(justAfterMidnight)).toBe('2024-05-10');
  expect(getDateStr(justAfterMidnight)).toBe('2024-05-09');
});

it('getEventMinutes gives fractional minutes', () => {
  expect(getEventMinutes({ start: '2024-01-01T10:00:00Z', end: '2024-01-01T10:45:30Z' })).toBe(45.5);
});
