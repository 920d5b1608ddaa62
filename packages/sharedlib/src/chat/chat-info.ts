// What the data tools read: the calendar's events and all goals, always the
// latest values.
import { derived, type Readable } from 'svelte/store';
import type { CalendarEvent } from '@ostrel/common';
import { calendarEvents } from '../calendar/stores';
import { goals, type Goals } from '../goals/goals';
import type { ChatInfo } from './tools';

export function createChatInfoStore(
  events: Readable<{ events?: CalendarEvent[] | null } | null | undefined>,
  goalsStore: Readable<Goals>,
): Readable<ChatInfo> {
  return derived([events, goalsStore], ([$events, $goals]) => ({
    eventList: $events?.events ?? [],
    goalList: [...$goals.list.values()],
  }));
}

export const chatInfoStore = createChatInfoStore(calendarEvents, goals);
