// The calendar's date navigation and its banner. Dates are local dates
// (YYYY-MM-DD); a week starts on its local Monday.
import { addLocalDays, localMonday, shownDate, type TimeGrain } from '@ostrel/sharedlib';
import { getDateStrLocal } from '@ostrel/toolslib';

/** The same day of another month; a day the month lacks becomes its last day. */
function addLocalMonths(date: Date, months: number): Date {
  const target = new Date(date.getFullYear(), date.getMonth() + months, 1);
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  return new Date(target.getFullYear(), target.getMonth(), Math.min(date.getDate(), lastDay));
}

/**
 * The date the previous (-1) or next (+1) button leads to: a week from the
 * shown week's Monday, or one calendar month; other grains do not move.
 */
export function steppedDate(grain: TimeGrain, currentDate: string, direction: -1 | 1, now: Date = new Date()): string {
  const d = shownDate(currentDate, now);
  if (grain === 'week') return getDateStrLocal(addLocalDays(localMonday(d), 7 * direction));
  if (grain === 'month') return getDateStrLocal(addLocalMonths(d, direction));
  if (direction === 1) console.error('Next not implemented for ' + grain);
  return currentDate;
}

export const todayDate = (now: Date = new Date()): string => getDateStrLocal(now);

export interface Banner {
  text: string;
  link: string;
}

/** What the calendar says is missing, if anything. */
export function calendarBanner(enabledCount: number, connectedCount: number, eventCount: number): Banner | null {
  if (enabledCount === 0 && connectedCount > 0)
    return { text: 'You have not selected a calendar.', link: 'Connect Calendar' };
  if (enabledCount === 0) return { text: 'You have not connected a calendar.', link: 'Select Calendar' };
  if (eventCount === 0) return { text: 'No events found in your calendars.', link: 'Calendar settings' };
  return null;
}
