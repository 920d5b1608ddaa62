// What the node side of the benchmark runs: the cell computation alone.
export { calendarDays } from '../../packages/sharedlib/src/calendar/day-cells';
export { monthRange } from '../../packages/sharedlib/src/calendar/local-days';
