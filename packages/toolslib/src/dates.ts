// Date helpers. "Local" means the user's time zone. Texts are built by hand
// rather than through Intl so they do not change with the ICU version (newer
// ICU puts a narrow no-break space before AM/PM).

const two = (n: number) => String(n).padStart(2, '0');

/** 12-hour local time: "3:05 PM". */
export function formatTime(date: Date): string {
  const hours = date.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${hour12}:${two(date.getMinutes())} ${hours < 12 ? 'AM' : 'PM'}`;
}

/** Short US local date (M/D/YY); only used to compare days. */
export function dateComparisonStr(date: Date): string {
  return `${date.getMonth() + 1}/${date.getDate()}/${two(date.getFullYear() % 100)}`;
}

/** The UTC date as YYYY-MM-DD. */
export function getDateStr(date: Date): string {
  return date.toISOString().split('T')[0];
}

/** The local date as YYYY-MM-DD. */
export function getDateStrLocal(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** The local time as HH:MM, 24-hour. */
export function getTimeStrLocal(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Shifts the instant so that its UTC fields read as the local wall-clock time. */
export function getLocalDate(date: Date = new Date()): Date {
  return new Date(date.getTime() - date.getTimezoneOffset() * 60_000);
}

/** `getLocalDate(now)` moved to the local day named by a YYYY-MM-DD text. */
export function fromDateStr(text: string): Date {
  const [year, month, day] = text.split('-').map((part) => parseInt(part, 10));
  const date = getLocalDate(new Date());
  // All three at once, so a day past the current month's end does not overflow.
  date.setFullYear(year, month - 1, day);
  return date;
}

/** The Monday on or before the date's UTC day; time of day unchanged. */
export function getPreviousMonday(date: Date): Date {
  const copy = new Date(date.getTime());
  const weekday = copy.getUTCDay();
  copy.setUTCDate(copy.getUTCDate() - ((weekday + 6) % 7));
  return copy;
}

const UNITS: [seconds: number, name: string][] = [
  [31_536_000, 'years'],
  [2_592_000, 'months'],
  [86_400, 'days'],
  [3_600, 'hours'],
  [60, 'minutes'],
];

/** "N unit" for the span from `from` to `until`, largest unit with a quotient above 1. */
export function timeBetween(from: Date, until: Date): string {
  const seconds = Math.floor((until.getTime() - from.getTime()) / 1000);
  for (const [unit, name] of UNITS) {
    const quotient = seconds / unit;
    if (quotient > 1) return `${Math.floor(quotient)} ${name}`;
  }
  return `${seconds} seconds`;
}

/** "in 3 days" or "2 days ago". */
export function dueDateString(from: Date, until: Date): string {
  if (from.getTime() > until.getTime()) return `${timeBetween(until, from)} ago`;
  return `in ${timeBetween(from, until)}`;
}

/** Length of a calendar event in minutes (fractional). */
export function getEventMinutes(event: { start: Date | string; end: Date | string }): number {
  return (new Date(event.end).getTime() - new Date(event.start).getTime()) / 60_000;
}
