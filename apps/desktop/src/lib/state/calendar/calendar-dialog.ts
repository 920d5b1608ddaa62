// The calendar dialog's actions: ticking calendars, closing (which saves the
// choice and fetches the events it asks for), and the events preview.
import type { CalendarEvent } from '@ostrel/common';
import {
  getGoogleCalendarAuthLink,
  getHandler,
  parseEventTime,
  recomputeCalendarEvents,
  refreshCalendarsAndEvents,
  refreshCalendarsEvents,
  setCalendarsView,
  setViewer,
} from '@ostrel/sharedlib';
import { longDateText, numericDateText, previewTimeText } from '../../shared/calendar-texts';

/** The selection after a tick: an ordered set without empty ids, the id appended or removed. */
export function toggledSelection(current: readonly string[], id: string, ticked: boolean): string[] {
  const ids = new Set(current);
  if (ticked) ids.add(id);
  else ids.delete(id);
  return [...ids].filter((i) => i !== '');
}

/** A tick in the dialog: saved 1.5 s later; no events are fetched yet. */
export function tickCalendar(current: readonly string[], id: string, ticked: boolean): void {
  setCalendarsView({ selectedCalendarIds: toggledSelection(current, id, ticked) }).catch((e) =>
    console.error('Could not save the calendar selection:', e),
  );
}

/**
 * "Done" or Escape: closes, saves the selection at once, then fetches the
 * events it asks for and draws them.
 */
export async function closeCalendarDialog(): Promise<void> {
  setViewer({ calendarModalOpen: false });
  try {
    await setCalendarsView({}, true);
  } catch (e) {
    console.error('Could not save the calendar selection:', e);
  }
  await refreshCalendarsEvents();
  recomputeCalendarEvents();
}

/** The dialog's refresh button: calendars and events, then the cells. */
export async function refreshFromDialog(): Promise<void> {
  await refreshCalendarsAndEvents();
  recomputeCalendarEvents();
}

/** "Connect calendar": the service's page in the default browser; the app does not wait for it. */
export async function connectCalendar(): Promise<void> {
  const link = getGoogleCalendarAuthLink();
  const handler = getHandler();
  try {
    await handler.openUrl(link);
  } catch (e) {
    console.warn('Could not open the browser for', link, e);
  }
}

export interface PreviewCard {
  time: string;
  description: string;
}

export interface PreviewGroup {
  heading: string;
  cards: PreviewCard[];
}

/** Events with a start, grouped by the local date of their start, groups in order of their first event. */
export function previewGroups(events: readonly Partial<CalendarEvent>[]): PreviewGroup[] {
  const groups = new Map<string, PreviewGroup>();
  for (const event of events) {
    const start = parseEventTime(event.start);
    if (!start) continue;
    const end = parseEventTime(event.end);
    const minutes = end ? (end.getTime() - start.getTime()) / 60_000 : null;
    const key = numericDateText(start);
    let group = groups.get(key);
    if (!group) {
      group = { heading: longDateText(start), cards: [] };
      groups.set(key, group);
    }
    group.cards.push({ time: previewTimeText(start, minutes), description: event.description ?? '' });
  }
  return [...groups.values()];
}
