// The date selector under several zones, across daylight-saving changes.
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { calendarBanner, steppedDate, todayDate } from './calendar-nav';
import {
  cellHeading,
  HOUR_LABELS,
  longDateText,
  monthTitle,
  numericDateText,
  shortDayText,
} from '../../shared/calendar-texts';

const ZONES = ['UTC', 'America/Los_Angeles', 'Asia/Tokyo', 'Europe/Berlin'];
const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
});

describe.each(ZONES)('in %s', (zone) => {
  beforeEach(() => {
    process.env.TZ = zone;
  });

  // [grain, from, direction, to]
  const steps: [string, string, -1 | 1, string][] = [
    ['week', '2026-03-04', 1, '2026-03-09'],
    ['week', '2026-03-04', -1, '2026-02-23'],
    // Weeks holding a change of the clocks (Los Angeles 8 March, Berlin 29 March, 25 October).
    ['week', '2026-03-08', 1, '2026-03-09'],
    ['week', '2026-03-09', -1, '2026-03-02'],
    ['week', '2026-03-29', 1, '2026-03-30'],
    ['week', '2026-10-25', -1, '2026-10-12'],
    ['week', '2026-03-02', 1, '2026-03-09'],
    ['week', '2026-12-30', 1, '2027-01-04'],
    ['month', '2026-01-31', 1, '2026-02-28'],
    ['month', '2028-01-31', 1, '2028-02-29'],
    ['month', '2026-03-31', -1, '2026-02-28'],
    ['month', '2026-03-15', 1, '2026-04-15'],
    ['month', '2026-12-01', 1, '2027-01-01'],
    ['month', '2026-01-01', -1, '2025-12-01'],
    ['month', '2026-10-31', 1, '2026-11-30'],
    ['day', '2026-03-04', 1, '2026-03-04'],
    ['day', '2026-03-04', -1, '2026-03-04'],
    ['all', '2026-03-04', 1, '2026-03-04'],
  ];
  it.each(steps)('%s: %s, %i gives %s', (grain, from, direction, to) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(steppedDate(grain as never, from, direction)).toBe(to);
    const logged = grain !== 'week' && grain !== 'month' && direction === 1;
    expect(errors.mock.calls).toEqual(logged ? [['Next not implemented for ' + grain]] : []);
    errors.mockRestore();
  });

  it('"Today" and an empty date are the local date, also just after midnight and just before it', () => {
    for (const [h, m] of [
      [0, 5],
      [23, 55],
    ]) {
      const now = new Date(2026, 2, 8, h, m);
      expect(todayDate(now)).toBe('2026-03-08');
      expect(steppedDate('week', '', 1, now)).toBe('2026-03-09');
    }
  });

  it('texts of a local date', () => {
    const d = new Date(2026, 11, 7, 0, 30);
    expect([monthTitle(d), longDateText(d), numericDateText(d)]).toEqual([
      'December 2026',
      'Monday, December 7, 2026',
      '12/7/2026',
    ]);
    expect(shortDayText(d)).toBe('Mon, Dec 7');
    expect(shortDayText(new Date(2026, 8, 30, 23, 59))).toBe('Wed, Sep 30');
    expect(cellHeading('2026-03-08')).toEqual(['Sun', '8']);
  });
});

it('hour labels and banners', () => {
  expect(HOUR_LABELS).toHaveLength(24);
  expect([HOUR_LABELS[0], HOUR_LABELS[11], HOUR_LABELS[12], HOUR_LABELS[23]]).toEqual(['12AM', '11AM', '12PM', '11PM']);
  expect(calendarBanner(0, 2, 0)?.text).toBe('You have not selected a calendar.');
  expect(calendarBanner(0, 0, 5)).toEqual({ text: 'You have not connected a calendar.', link: 'Select Calendar' });
  expect(calendarBanner(1, 2, 0)).toEqual({ text: 'No events found in your calendars.', link: 'Calendar settings' });
  expect(calendarBanner(1, 1, 1)).toBeNull();
});
