// The rows of the calendar item popover: what an item shows, in order, and
// which rows stay. The icons stand for the labels, which are not drawn.
import type { CalendarEvent, Minutes } from '@ostrel/common';
import type { Memory } from '@ostrel/sharedlib';
import type { UnionIconValues } from '@ostrel/ui';
import { MINUTES_LISTS } from '../meeting/minutes-view';

export type RowDisplay = 'labels' | 'text' | 'bulletList' | 'numberedList';

export interface PopoverEventPlainRow {
  label: string;
  icon: UnionIconValues;
  displayAs: RowDisplay;
  value: string | string[];
}

/** A row bound to one field of the event it shows. */
export interface PopoverEventObjRow extends PopoverEventPlainRow {
  obj: Partial<CalendarEvent>;
  key: keyof CalendarEvent;
}

export type PopoverEventRow = PopoverEventPlainRow | PopoverEventObjRow;

export const isPopoverEventObjRow = (row: PopoverEventRow): row is PopoverEventObjRow => 'obj' in row;
export const isPopoverEventPlainRow = (row: PopoverEventRow): row is PopoverEventPlainRow => !('obj' in row);

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** The text a row shows: its text, or the single entry of a one-entry list. */
export function rowText(value: string | string[]): string {
  if (typeof value === 'string') return value;
  return value.length === 1 ? value[0] : '';
}

function keep(row: PopoverEventRow): boolean {
  if (row.displayAs === 'text') return rowText(row.value) !== '';
  return row.value.length > 0;
}

/** Every row of an item, in order, without the empty ones. */
export function popoverRows(memory: Memory): PopoverEventRow[] {
  const event = memory.calendarEvent;
  const description = typeof event.description === 'string' ? event.description : '';
  const minutes: Partial<Minutes> = memory.transcript?.meeting?.minutes ?? {};
  const list = (label: string, icon: UnionIconValues, value: unknown): PopoverEventRow => {
    const entries = texts(value);
    return { label, icon, displayAs: entries.length > 1 ? 'numberedList' : 'text', value: entries };
  };
  const rows: PopoverEventRow[] = [
    { label: 'Labels', icon: 'text_justify_left', displayAs: 'labels', value: description },
    {
      label: 'Description',
      icon: 'text_justify_left',
      displayAs: 'text',
      value: description,
      obj: event,
      key: 'description',
    },
    {
      label: 'Attendees',
      icon: 'user-circle-outline',
      displayAs: 'bulletList',
      value: texts(memory.transcript?.meeting?.attendees),
    },
    { label: 'Sentiment', icon: 'thermometer-outline', displayAs: 'text', value: minutes.sentiment ?? '' },
    { label: 'Summary', icon: 'document-text-outline', displayAs: 'text', value: minutes.summary ?? '' },
    ...MINUTES_LISTS.map(([label, icon, key]) => list(label, icon, minutes[key])),
  ];
  return rows.filter(keep);
}
