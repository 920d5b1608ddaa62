export { debounce, throttle, debounceAsync, debouncePromise, DEFAULT_DELAY_MS } from './timing';
export { recordKeys, recordEntries, setOwn } from './records';
export {
  formatTime,
  dateComparisonStr,
  getDateStr,
  getDateStrLocal,
  getTimeStrLocal,
  getLocalDate,
  fromDateStr,
  getPreviousMonday,
  timeBetween,
  dueDateString,
  getEventMinutes,
} from './dates';
export { maskSecret, maskSecretsIn } from './mask';
export { throttleTrailing } from './throttle-trailing';
export { utf8Length, textPieces, withQuotedName, TOAST_CHARS } from './text-size';
