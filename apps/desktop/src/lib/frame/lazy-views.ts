// The views that are not on the first screen, each loaded on first use.
import { lazyView } from '../shared/lazy-view';

export const calendarViewer = lazyView(() => import('../views/calendar/CalendarViewer.svelte'));
export const goalViewer = lazyView(() => import('../views/goals/GoalViewer.svelte'));
export const accountPage = lazyView(() => import('../views/settings/AccountPage.svelte'));
export const configPane = lazyView(() => import('../views/settings/ConfigPane.svelte'));
// Overlays over the page, fetched once the first view is drawn.
export const searchPalette = lazyView(() => import('../views/search/SearchCommand.svelte'));
export const calendarDialog = lazyView(() => import('../views/calendar/CalendarModal.svelte'));
export const calendarPopover = lazyView(() => import('../views/calendar/CalendarEventPopover.svelte'));
