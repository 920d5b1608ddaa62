import type { CalendarEvent } from '@ostrel/common';

/** A calendar event made on this machine, for a meeting started from the interface rather than a calendar. */
export function newCalendarEvent(): CalendarEvent {
  return {
    providerId: '',
    calendarId: '',
    attendees: [],
    description: 'New Event',
    start: null,
    end: null,
    location: null,
    notes: null,
    uid: crypto.randomUUID(),
  };
}
