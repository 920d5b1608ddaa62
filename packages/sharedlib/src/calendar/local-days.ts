// Days of the calendar are local calendar dates. A date alone (an all-day
// event, a view's `currentDate`) names a local date, never midnight UTC;
// an instant belongs to the local date it falls on. Ranges start at local
// midnight and step by local days, so a day that is 23 or 25 hours long
// (a daylight-saving change) is still one day.
import { getDateStrLocal } from '@ostrel/toolslib';
import type { CalendarView } from './types';

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local midnight of a YYYY-MM-DD text; null when the text names no real date. */
export function localDateOf(text: string): Date | null {
  const m = DATE_ONLY.exec(text);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(year, month - 1, day);
  // Day 0 or 31 of a short month would roll over into a neighbour.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/**
 * An event's start or end as an instant: a date alone is local midnight of
 * that date; a date-time is read as ISO 8601 (an offset or Z fixes the
 * instant, none means local time). Null when missing or unreadable.
 */
export function parseEventTime(value: string | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value !== 'string') return null;
  if (DATE_ONLY.test(value)) return localDateOf(value);
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** True for a date alone (an all-day event's start or end). */
export const isDateOnly = (value: unknown): value is string => typeof value === 'string' && DATE_ONLY.test(value);

/** The local date (YYYY-MM-DD) an event time belongs to; null when it has none. */
export function eventDayKey(value: string | Date | null | undefined): string | null {
  if (isDateOnly(value)) return localDateOf(value) ? value : null;
  const date = parseEventTime(value);
  return date ? getDateStrLocal(date) : null;
}

/** The same local time of day, `days` local calendar days later. */
export function addLocalDays(date: Date, days: number): Date {
  return new Date(
    date.getFullYear(),
    date.getMonth(),
    date.getDate() + days,
    date.getHours(),
    date.getMinutes(),
    date.getSeconds(),
    date.getMilliseconds(),
  );
}

export const startOfLocalDay = (date: Date): Date => new Date(date.getFullYear(), date.getMonth(), date.getDate());

/** Local midnight of the Monday on or before the date's local day. */
export function localMonday(date: Date): Date {
  const back = (date.getDay() + 6) % 7;
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - back);
}

/** The date the views are centred on: local midnight of `currentDate`, or of today when it names none. */
export function shownDate(currentDate: string, now: Date = new Date()): Date {
  return localDateOf(currentDate) ?? startOfLocalDay(now);
}

const range = (start: Date, end: Date): CalendarView => ({ start: start.toISOString(), end: end.toISOString() });

/** The week grid's range: local Monday 00:00 to the Sunday after it, 00:00 (7 cells). */
export function weekRange(currentDate: string, now: Date = new Date()): CalendarView {
  const monday = localMonday(shownDate(currentDate, now));
  return range(monday, addLocalDays(monday, 6));
}

/** The month grid's range: the local Monday on or before the 1st, and 41 days later (42 cells). */
export function monthRange(currentDate: string, now: Date = new Date()): CalendarView {
  const d = shownDate(currentDate, now);
  const monday = localMonday(new Date(d.getFullYear(), d.getMonth(), 1));
  return range(monday, addLocalDays(monday, 41));
}

/** The local month (0 to 11) the views show. */
export const shownMonth = (currentDate: string, now: Date = new Date()): number =>
  shownDate(currentDate, now).getMonth();
