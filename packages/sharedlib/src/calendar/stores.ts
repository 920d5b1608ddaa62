// The connected calendars and their events, each mirrored into its own
// key-value file and refreshed only when asked, and the day cells of the
// range the grids show.
import { derived, get, writable, type Readable, type Writable } from 'svelte/store';
import type { CalendarEvent, DataModel } from '@ostrel/common';
import { throttleTrailing } from '@ostrel/toolslib';
import { getPrivateClient, toRequestError } from '../account/api';
import type { MemoryDay } from '../recordings/memory';
import { signInRefused } from '../account/sign-in-refused';
import { createStoreHandle } from '../core/store-handle';
import { transcripts } from '../recordings/transcripts-store';
import { userAuthToken } from '../account/user';
import { viewer } from '../navigation/viewer';
import { getCalendarDaysWithEvents } from './day-cells';
import { addLocalDays, shownMonth } from './local-days';
import { encodePairs, formEncode, readProviderCalendars, readProviderEvents } from './service-data';
import {
  emptyCalendar,
  emptyProviderCalendarsView,
  type Calendar,
  type CalendarEventsTracker,
  type CalendarPair,
  type CalendarView,
  type ProviderCalendar,
  type ProviderCalendars,
  type ProviderCalendarsView,
  type SelectableCalendar,
} from './types';

const TIMING = { updateTimeout: 300_000, retryTimeout: 5_000 };
const CALENDARS_FILE = '.providers.calendars.dat';
const EVENTS_FILE = '.providers.calendar.events.dat';
export const CALENDAR_ERROR_TOAST = 'Unable to fetch calendars. Please re-authenticate your calendars.';
export const RECOMPUTE_KEY = 'recompute.calendar.events';
export const RECOMPUTE_THROTTLE_MS = 100;
/** The soft recomputation leaves cells younger than this alone. */
export const SOFT_RECOMPUTE_MS = 5000;

// ---- toast ---------------------------------------------------------------

let errorToast: (message: string) => void = () => {};

/** The app hands in the toast function; shared logic draws nothing itself. */
export function setCalendarErrorToast(show: (message: string) => void): void {
  errorToast = show;
}

/** A failed calendars request: the re-authenticate toast, and a log line that is not an error line. */
export function handleCalendarError(message: string): void {
  console.warn('Could not fetch the calendars:', message);
  errorToast(CALENDAR_ERROR_TOAST);
}

// ---- requests -------------------------------------------------------------

// The web view's stored credentials go with every calendar request.
const WITH_CREDENTIALS = { withCredentials: true };

/** The calendars of every connected provider; none without a sign-in. */
export async function fetchCalendars(): Promise<ProviderCalendars> {
  const token = get(userAuthToken);
  if (!token.idToken) {
    console.error('No auth token found - cannot fetch calendars.');
    return {};
  }
  let reply: unknown;
  try {
    reply = (await (await getPrivateClient(token)).get('/providers/calendars', WITH_CREDENTIALS)).data;
  } catch (e) {
    throw toRequestError(e);
  }
  return readProviderCalendars(reply);
}

/** The events of the enabled calendars; no request when none is enabled. Without a sign-in, signs out. */
export async function fetchCalendarEvents(): Promise<CalendarEvent[]> {
  const token = get(userAuthToken);
  if (!token.idToken) {
    console.error('No auth token found.');
    signInRefused();
    return [];
  }
  const calendars = get(enabledCalendars);
  if (calendars.length === 0) return [];
  const pairs = calendars.map((c): CalendarPair => [c.providerId, c.id]);
  let reply: unknown;
  try {
    const path = '/providers/events?pairs=' + formEncode(encodePairs(pairs));
    reply = (await (await getPrivateClient(token)).get(path, WITH_CREDENTIALS)).data;
  } catch (e) {
    throw toRequestError(e);
  }
  return readProviderEvents(reply);
}

// ---- connected calendars ----------------------------------------------------

async function refreshCalendarsItem(): Promise<{ item: Partial<ProviderCalendarsView> }> {
  const providerCalendars = await fetchCalendars();
  // The selection as it stands when the answer arrives, so a tick made
  // meanwhile is kept; an empty selection becomes every calendar.
  const current = get(calendarsHandle.itemStore).selectedCalendarIds;
  const selectedCalendarIds = current.length > 0 ? [...current] : Object.keys(providerCalendars);
  return { item: { providerCalendars, selectedCalendarIds } };
}

const calendarsHandle = createStoreHandle<ProviderCalendarsView>(
  CALENDARS_FILE,
  emptyProviderCalendarsView(),
  TIMING,
  refreshCalendarsItem,
  handleCalendarError,
);

export const calendarsViewDataModel: Writable<DataModel<ProviderCalendarsView>> = calendarsHandle.store;
export const calendarsView: Readable<ProviderCalendarsView> = calendarsHandle.itemStore;

const own = (map: ProviderCalendars, id: string) => (Object.hasOwn(map, id) ? map[id] : undefined);

/** The selected calendars in selection order; ids whose calendar has gone are skipped. */
export const enabledCalendars: Readable<ProviderCalendar[]> = derived(calendarsView, (v) =>
  v.selectedCalendarIds.map((id) => own(v.providerCalendars, id)).filter((c): c is ProviderCalendar => !!c),
);

/** Every connected calendar in map order, marked when selected. */
export const selectableCalendars: Readable<SelectableCalendar[]> = derived(calendarsView, (v) => {
  const selected = new Set(v.selectedCalendarIds);
  return Object.values(v.providerCalendars).map((c) => ({ ...c, selected: selected.has(c.id) }));
});

/** The item's `allEvents`, which nothing fills. */
export const enabledEvents: Readable<CalendarEvent[]> = derived(calendarsView, (v) => v.allEvents);

/** Merges fields into the connected-calendars item; written at once or 1.5 s later. */
export const setCalendarsView = (partial: Partial<ProviderCalendarsView>, persistNow = false) =>
  calendarsHandle.setItem(partial, persistNow);

// ---- events -----------------------------------------------------------------

const eventsHandle = createStoreHandle<Calendar>(
  EVENTS_FILE,
  emptyCalendar(),
  TIMING,
  async () => ({ item: { events: await fetchCalendarEvents() } }),
);

export const calendarDataModel: Writable<DataModel<Calendar>> = eventsHandle.store;
export const calendarEvents: Readable<Calendar> = eventsHandle.itemStore;

// ---- loading and refreshing ---------------------------------------------------

type Handle = typeof calendarsHandle | typeof eventsHandle;

/**
 * Reads the stored file once. A file that cannot be read leaves the empty
 * item in place, and the item is fetched as if it had never been.
 */
async function loadStored(handle: Handle, fileName: string): Promise<void> {
  try {
    await handle.loadStoredItem();
  } catch (e) {
    if (get(handle.store as Writable<DataModel<unknown>>).status !== 'init') throw e;
    console.error(`Could not read ${fileName}; starting without it:`, e instanceof Error ? e.message : e);
    (handle.store as Writable<DataModel<unknown>>).update((m) => ({ ...m, status: 'loaded' }));
    await handle.updateOutdatedItem();
  }
}

export const refreshCalendars = () => calendarsHandle.updateItem();
export const loadStoredCalendars = () => loadStored(calendarsHandle, CALENDARS_FILE);
export const refreshCalendarsEvents = () => eventsHandle.updateItem();
export const loadStoredCalendarsEvents = () => loadStored(eventsHandle, EVENTS_FILE);
export const updateOutdatedCalendarEvents = () => eventsHandle.updateOutdatedItem();

/** Runs every step even when one fails, then fails with the first failure. */
async function inOrder(steps: (() => Promise<void>)[]): Promise<void> {
  let failure: unknown;
  let failed = false;
  for (const step of steps) {
    try {
      await step();
    } catch (e) {
      console.error('Calendar refresh step failed:', e);
      if (!failed) failure = e;
      failed = true;
    }
  }
  if (failed) throw failure;
}

function calendarSequence(alwaysFetchEvents: boolean): Promise<void> {
  const calendarsInit = get(calendarsViewDataModel).status === 'init';
  const eventsInit = get(calendarDataModel).status === 'init';
  const steps: (() => Promise<void>)[] = [];
  if (calendarsInit) steps.push(loadStoredCalendars);
  steps.push(refreshCalendars);
  if (eventsInit) steps.push(loadStoredCalendarsEvents);
  steps.push(alwaysFetchEvents ? refreshCalendarsEvents : updateOutdatedCalendarEvents);
  return inOrder(steps);
}

/** Stored calendars first (once), a calendars refresh, stored events first (once), events when due. */
export const loadOrRefreshCalendars = (): Promise<void> => calendarSequence(false);
/** As `loadOrRefreshCalendars`, but the events are always fetched. */
export const refreshCalendarsAndEvents = (): Promise<void> => calendarSequence(true);

// ---- day cells ------------------------------------------------------------------

function initialRange(now = new Date()): CalendarView {
  return { start: now.toISOString(), end: addLocalDays(now, 7).toISOString() };
}

/** The range the grids show; the grids set it. */
export const calendarViewStore: Writable<CalendarView> = writable(initialRange());
export const calendarViewEventsStore: Writable<CalendarEventsTracker> = writable({ events: [] });
export const calendarViewEvents: Readable<MemoryDay[]> = derived(calendarViewEventsStore, (t) => t.events ?? []);

/** The cells of a range from the stores as they are now; days of the month shown count as its own. */
export function getCalendarViewEvents(start: string, end: string): Promise<MemoryDay[]> {
  const now = new Date();
  return getCalendarDaysWithEvents(
    start,
    end,
    get(calendarEvents).events ?? [],
    get(transcripts).list.values(),
    shownMonth(get(viewer).currentDate, now),
    now,
  );
}

async function recompute(start: string, end: string): Promise<void> {
  calendarViewEventsStore.update((t) => ({ ...t, start, end }));
  const events = await getCalendarViewEvents(start, end);
  calendarViewEventsStore.set({ events, start, end, lastRefreshed: Date.now() });
}

const throttledRecompute = throttleTrailing(recompute, RECOMPUTE_KEY, RECOMPUTE_THROTTLE_MS);
/** The range last asked for: computed, or held for the end of the throttle's window. */
let asked: CalendarView | undefined;

/**
 * The recomputation, at most once per 100 ms. A call inside the window runs
 * at its end with the latest range, so the range a grid opens with is
 * always computed.
 */
export function callRecomputeCalendarEvents(start: string, end: string): void {
  asked = { start, end };
  throttledRecompute(start, end);
}

export function recomputeCalendarEvents(): void {
  const { start, end } = get(calendarViewStore);
  callRecomputeCalendarEvents(start, end);
}

/** Recomputes only when the cells were never computed, are empty, or are over 5 s old. */
export function softRecomputeCalendarEvents(): void {
  const t = get(calendarViewEventsStore);
  if (t.lastRefreshed === undefined || t.events.length === 0 || Date.now() - t.lastRefreshed > SOFT_RECOMPUTE_MS) {
    recomputeCalendarEvents();
  }
}

/**
 * Recomputes when the range differs from the one the cells will hold: the
 * range last asked for, which may still wait for the throttle's window to end.
 */
export function calendarSubscriber(range: CalendarView): void {
  const t = get(calendarViewEventsStore);
  const target = asked ?? { start: t.start, end: t.end };
  if (range.start !== target.start || range.end !== target.end) callRecomputeCalendarEvents(range.start, range.end);
}

calendarViewStore.subscribe(calendarSubscriber);
