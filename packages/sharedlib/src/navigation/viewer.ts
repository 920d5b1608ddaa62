// The one view-state record of the page. Views choose what the main column
// shows and open overlays only by assigning its fields.
import { writable, type Writable } from 'svelte/store';
import { getDateStrLocal } from '@ostrel/toolslib';
import type { Memory } from '../recordings/memory';

/** The views of the main column; the last four are admitted but no control sets them. */
export type ViewType =
  'home' | 'calendar' | 'goal' | 'config' | 'account' | 'about' | 'event' | 'recording' | 'task' | 'search';

export type TimeGrain = 'day' | 'week' | 'month' | 'all';
export type Folder = 'inbox' | 'all';

export interface Viewer {
  activeType: ViewType;
  timeGrain: TimeGrain;
  folder: Folder;
  /** Local date as YYYY-MM-DD. */
  currentDate: string;
  calendarModalOpen: boolean;
  popoverCalendarEvent: Memory | null;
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

export const viewer: Writable<Viewer> = writable(initialViewer());

/** Assigns fields in place and notifies every subscriber once. */
export function setViewer(fields: Partial<Viewer>): void {
  viewer.update((v) => Object.assign(v, fields));
}

/** The views a signed-out user may see; every other one falls back to "home". */
const SIGNED_OUT_VIEWS: readonly ViewType[] = ['about', 'home', 'config'];

/** What the main column shows for `activeType`. */
export function effectiveView(activeType: ViewType, signedIn: boolean): ViewType {
  if (signedIn) return activeType;
  return SIGNED_OUT_VIEWS.includes(activeType) ? activeType : 'home';
}
