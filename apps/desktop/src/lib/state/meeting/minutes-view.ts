// The rows of the minutes view, from a meeting's minutes and attendees.
import type { Meeting, Minutes } from '@ostrel/common';
import type { UnionIconValues } from '@ostrel/ui';
import { formatTime } from '@ostrel/toolslib';
import { monthDayYearText } from '../../shared/calendar-texts';

export type MinutesValue =
  { kind: 'text'; text: string } | { kind: 'numbered'; items: string[] } | { kind: 'bulleted'; items: string[] };

export interface MinutesRow {
  label: string;
  icon: UnionIconValues;
  value: MinutesValue;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === 'string') : []);

/** A list of one entry reads as that entry; an empty one as nothing. */
function listOrText(value: unknown): MinutesValue {
  const items = list(value);
  return items.length > 1 ? { kind: 'numbered', items } : { kind: 'text', text: items[0] ?? '' };
}

/** The list fields of the minutes, in the order both the minutes view and the calendar popover show them. */
export const MINUTES_LISTS: readonly [label: string, icon: UnionIconValues, key: keyof Minutes][] = [
  ['Main points', 'bulb-outline', 'mainPoints'],
  ['Action items', 'flash-outline', 'actionItems'],
  ['Follow up', 'megaphone-outline', 'followUp'],
  ['Arguments', 'list-outline', 'arguments'],
  ['Stories', 'book-outline', 'stories'],
  ['Related Topics', 'list-outline', 'relatedTopics'],
];

/** The nine rows; a missing value counts as empty. */
export function minutesRows(minutes: Partial<Minutes>, attendees: unknown): MinutesRow[] {
  return [
    { label: 'Attendees', icon: 'user-circle-outline', value: { kind: 'bulleted', items: list(attendees) } },
    { label: 'Sentiment', icon: 'thermometer-outline', value: { kind: 'text', text: text(minutes.sentiment) } },
    { label: 'Summary', icon: 'document-text-outline', value: { kind: 'text', text: text(minutes.summary) } },
    ...MINUTES_LISTS.map(([label, icon, key]) => ({ label, icon, value: listOrText(minutes[key]) })),
  ];
}

const validDate = (value: string | Date | null | undefined): Date | null => {
  if (value === null || value === undefined || value === '') return null;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
};

/** US English long date with hour and minute: "May 1, 2024 at 9:05 AM"; nothing without a date. */
export function meetingDateText(date: Meeting['date'] | undefined): string {
  const d = validDate(date);
  return d ? `${monthDayYearText(d)} at ${formatTime(d)}` : '';
}

/** An event's top line: its start date, and its start and end times joined by " to ". */
export function eventTimes(event: { start: string | Date | null; end: string | Date | null }): {
  date: string;
  times: string;
} {
  const start = validDate(event.start);
  const end = validDate(event.end);
  return {
    date: start ? monthDayYearText(start) : '',
    times: `${start ? formatTime(start) : ''} to ${end ? formatTime(end) : ''}`,
  };
}
