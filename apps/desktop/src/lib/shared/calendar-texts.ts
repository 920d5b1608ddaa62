// US English date texts of the calendar views, built by hand like the other
// date texts so they do not vary with the ICU version.
import { formatTime } from '@ostrel/toolslib';
import { localDateOf } from '@ostrel/sharedlib';

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** "December 2026" */
export const monthTitle = (date: Date): string => `${MONTHS[date.getMonth()]} ${date.getFullYear()}`;

/** "March 9, 2026" */
export const monthDayYearText = (date: Date): string =>
  `${MONTHS[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;

/** "Monday, March 9, 2026" */
export const longDateText = (date: Date): string => `${WEEKDAYS[date.getDay()]}, ${monthDayYearText(date)}`;

/** "Tue, Dec 15": short weekday, short month and day. */
export const shortDayText = (date: Date): string =>
  `${WEEKDAYS[date.getDay()].slice(0, 3)}, ${MONTHS[date.getMonth()].slice(0, 3)} ${date.getDate()}`;

/** "3/9/2026": the local date as US English writes it in numbers. */
export const numericDateText = (date: Date): string => `${date.getMonth() + 1}/${date.getDate()}/${date.getFullYear()}`;

/** The short weekday and day of month of a cell's YYYY-MM-DD date: ["Mon", "9"]. */
export function cellHeading(date: string): [weekday: string, day: string] {
  const d = localDateOf(date);
  if (!d) return ['', ''];
  return [WEEKDAYS[d.getDay()].slice(0, 3), String(d.getDate())];
}

/** The day of month of a cell's date, without a leading zero. */
export const dayNumber = (date: string): string => String(Number(date.split('-').at(-1)));

/** "12AM" … "11AM", "12PM" … "11PM" */
export const HOUR_LABELS: readonly string[] = Array.from(
  { length: 24 },
  (_, h) => `${h % 12 === 0 ? 12 : h % 12}${h < 12 ? 'AM' : 'PM'}`,
);

/** A preview card's first line: "9:30 AM (45 minutes)"; the length is left out when it is unknown. */
export function previewTimeText(start: Date, minutes: number | null): string {
  const time = formatTime(start);
  return minutes === null ? time : `${time} (${minutes} minutes)`;
}
