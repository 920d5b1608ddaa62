// Day cells: each local day of a range with its calendar events and the
// recordings made that day, as the week and month grids draw them.
import type { CalendarEvent } from '@ostrel/common';
import { formatTime, getDateStrLocal } from '@ostrel/toolslib';
import type { Memory, MemoryDay } from '../recordings/memory';
import type { Transcript } from '../core/transcript';
import { addLocalDays, eventDayKey, parseEventTime } from './local-days';

/** How long a recording lasts in the grids. */
export const RECORDING_MINUTES = 30;

function meetingDate(t: Transcript): Date | null {
  const date = t.meeting?.date;
  if (date === null || date === undefined || date === '') return null;
  return parseEventTime(date instanceof Date ? date : String(date));
}

/** A recording as a day-cell item; it lasts 30 minutes from its meeting date. */
export function transcriptToMemory(t: Transcript): Memory {
  const start = meetingDate(t);
  const end = start ? new Date(start.getTime()) : null;
  end?.setMinutes(end.getMinutes() + RECORDING_MINUTES);
  const name = t.meeting?.minutes?.title || t.name || '';
  return {
    id: t.file?.path ?? '',
    name,
    time: start ? formatTime(start) : '',
    endTime: end ? formatTime(end) : '',
    datetime: start ? start.toISOString() : '',
    href: '#',
    calendarEvent: { start: start?.toISOString() ?? null, end: end?.toISOString() ?? null, description: name },
    transcript: t,
    source: 'recording',
  };
}

/**
 * A calendar event as a day-cell item. `position` (from 1) is its id when it
 * has no uid; an event without an end shows `now` as its end time.
 */
export function eventToMemory(event: CalendarEvent, position: number, now: Date): Memory {
  const start = parseEventTime(event.start) ?? now;
  const end = parseEventTime(event.end);
  return {
    id: event.uid || String(position),
    name: event.description,
    time: formatTime(start),
    endTime: formatTime(end ?? now),
    datetime: start.toISOString(),
    href: '#',
    calendarEvent: event,
    source: 'calendar',
  };
}

function groupBy<T>(items: Iterable<T>, keyOf: (item: T) => string | null): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = keyOf(item);
    if (key === null) continue;
    const group = groups.get(key);
    if (group) group.push(item);
    else groups.set(key, [item]);
  }
  return groups;
}

/**
 * The cells of every local day from `start` to `end`, both included, stepping
 * one local day at the same local time of day. Each event and recording is
 * looked at once, whatever the number of days.
 */
export function calendarDays(
  start: Date | string,
  end: Date | string,
  events: readonly CalendarEvent[],
  transcripts: Iterable<Transcript>,
  selectedMonth: number,
  today: Date,
): MemoryDay[] {
  const first = new Date(start);
  const last = new Date(end);
  if (Number.isNaN(first.getTime()) || Number.isNaN(last.getTime())) return [];
  const eventsByDay = groupBy(events, (e) => eventDayKey(e.start));
  const recordingsByDay = groupBy(transcripts, (t) => {
    const date = meetingDate(t);
    return date ? getDateStrLocal(date) : null;
  });
  const todayKey = getDateStrLocal(today);
  const days: MemoryDay[] = [];
  for (let i = 0; ; i++) {
    const d = addLocalDays(first, i);
    if (d.getTime() > last.getTime()) break;
    const key = getDateStrLocal(d);
    const calendarItems = (eventsByDay.get(key) ?? []).map((e, k) => eventToMemory(e, k + 1, today));
    const recordingItems = (recordingsByDay.get(key) ?? []).map(transcriptToMemory);
    const day: MemoryDay = { date: key, events: [...calendarItems, ...recordingItems], isToday: key === todayKey };
    if (d.getMonth() === selectedMonth) day.isCurrentMonth = true;
    days.push(day);
  }
  return days;
}

/** `calendarDays` as the stores call it. */
export async function getCalendarDaysWithEvents(
  start: Date | string,
  end: Date | string,
  events: readonly CalendarEvent[],
  transcripts: Iterable<Transcript>,
  selectedMonth: number,
  today: Date,
): Promise<MemoryDay[]> {
  return calendarDays(start, end, events, transcripts, selectedMonth, today);
}

/** Row lines of the week grid: 2 is 00:00, 12 rows an hour, 290 the end of the day. */
export const FIRST_ROW_LINE = 2;
export const LAST_ROW_LINE = FIRST_ROW_LINE + 288;

/**
 * Where an item sits in its day's column: from the 5-minute row holding its
 * start, 12 rows an hour of its length, rounded to whole rows. An end that is
 * missing, unreadable, or not after the start gives one row; past midnight
 * the item stops at the day's end.
 */
export function weekRowLines(item: Pick<Memory, 'calendarEvent'>): { from: number; to: number } | null {
  const start = parseEventTime(item.calendarEvent.start);
  if (!start) return null;
  const from = FIRST_ROW_LINE + 12 * start.getHours() + Math.floor(start.getMinutes() / 5);
  const end = parseEventTime(item.calendarEvent.end);
  const hours = end ? (end.getTime() - start.getTime()) / 3_600_000 : 0;
  const rows = hours > 0 ? Math.max(1, Math.round(12 * hours)) : 1;
  return { from, to: Math.min(LAST_ROW_LINE, from + rows) };
}
