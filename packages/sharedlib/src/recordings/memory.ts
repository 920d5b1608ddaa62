import type { CalendarEvent } from '@ostrel/common';
import type { Transcript } from '../core/transcript';

/** One item of a calendar day cell: a calendar event or a recording. */
export interface Memory {
  id: string;
  name: string;
  time: string;
  endTime: string;
  datetime: string;
  href: string;
  calendarEvent: Partial<CalendarEvent>;
  transcript?: Transcript;
  source: 'calendar' | 'recording';
}

/** One day cell of the calendar grids. */
export interface MemoryDay {
  date: string;
  isCurrentMonth?: boolean;
  events: Memory[];
  isToday: boolean;
  isSelected?: boolean;
}
