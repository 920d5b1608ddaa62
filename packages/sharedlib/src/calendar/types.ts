// Records of the connected calendars, their events and the range the grids show.
import type { CalendarEvent } from '@ostrel/common';
import type { MemoryDay } from '../recordings/memory';

export const GOOGLE_CALENDAR = 'GOOGLE_CALENDAR';
export type ProviderType = typeof GOOGLE_CALENDAR;

/** A connected calendar; `data` is the provider's record as received, never interpreted. */
export interface ProviderCalendar {
  id: string;
  providerId: string;
  providerType: ProviderType;
  data: Record<string, unknown>;
}

/** Calendar id to calendar, in the order of the service's reply. */
export type ProviderCalendars = Record<string, ProviderCalendar>;

export interface SelectableCalendar extends ProviderCalendar {
  selected: boolean;
}

/** The item of `.providers.calendars.dat`. */
export interface ProviderCalendarsView {
  providerCalendars: ProviderCalendars;
  /** The user's choice, in the order in which calendars were ticked. */
  selectedCalendarIds: string[];
  /** No operation fills it. */
  allEvents: CalendarEvent[];
  /** Nothing reads it. */
  modalOpen: boolean;
}

/** The item of `.providers.calendar.events.dat`. */
export interface Calendar {
  providerCalendarIds: string[];
  name: string;
  type: string;
  /** Every event of the selected calendars. */
  events: CalendarEvent[];
}

/** The range the grids show: ISO 8601 UTC texts with milliseconds. */
export interface CalendarView {
  start: string;
  end: string;
}

/** The day cells of the last computation and the range they were computed for. */
export interface CalendarEventsTracker {
  events: MemoryDay[];
  start?: string;
  end?: string;
  /** Milliseconds since the epoch. */
  lastRefreshed?: number;
}

/** [providerId, calendarId] */
export type CalendarPair = [providerId: string, calendarId: string];

export const emptyProviderCalendarsView = (): ProviderCalendarsView => ({
  providerCalendars: {},
  selectedCalendarIds: [],
  allEvents: [],
  modalOpen: false,
});

export const emptyCalendar = (): Calendar => ({ providerCalendarIds: [], name: '', type: '', events: [] });
