// What the data tools read: the calendar's events and all goals, always the
// latest values.
import { derived, readable, type Readable } from 'svelte/store';
import type { CalendarEvent } from '@ostrel/common';
import { goals, type Goals } from '../goals';
import type { ChatInfo } from './tools';

export function createChatInfoStore(events: Readable<CalendarEvent[] | null | undefined>, goalsStore: Readable<Goals>) {
  return derived([events, goalsStore], ([$events, $goals]) => ({
    eventList: $events ?? [],
    goalList: [...$goals.list.values()],
  })) as Readable<ChatInfo>;
}

// The calendar's events store takes this place once the calendar data exists.
const calendarEvents: Readable<CalendarEvent[]> = readable([]);

export const chatInfoStore = createChatInfoStore(calendarEvents, goals);
