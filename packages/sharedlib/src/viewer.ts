// The page's view state: which view shows and which overlays are open.
// Views switch and open overlays only by assigning its fields.
import { writable } from 'svelte/store';
import { getDateStrLocal } from '@ostrel/toolslib';

export type ViewType =
  | 'home'
  | 'calendar'
  | 'goal'
  | 'config'
  | 'account'
  | 'about'
  | 'event'
  | 'recording'
  | 'task'
  | 'search';
export type TimeGrain = 'day' | 'week' | 'month' | 'all';
export type Folder = 'inbox' | 'all';

export interface Viewer {
  activeType: ViewType;
  timeGrain: TimeGrain;
  folder: Folder;
  /** Local date as YYYY-MM-DD. */
  currentDate: string;
  calendarModalOpen: boolean;
  /** The calendar item whose popover is open. */
  popoverCalendarEvent: unknown;
  newItemModalOpen: boolean;
  searchOpen: boolean;
  slideOpen: boolean;
  hasSideChat: boolean;
}

export function initialViewer(now: Date = new Date()): Viewer {
  return {
    activeType: 'home',
    timeGrain: 'week',
    folder: 'all',
    currentDate: getDateStrLocal(now),
    calendarModalOpen: false,
    popoverCalendarEvent: null,
    newItemModalOpen: false,
    searchOpen: false,
    slideOpen: false,
    hasSideChat: false,
  };
}

export const viewer = writable<Viewer>(initialViewer());
