// Helpers the statecharts share. A failed invoke or a throwing action would
// stop the whole actor, so actions catch and services say when unbound.
import { fromPromise } from 'xstate';
import { errorText } from './errors';

/** Dotted names of a chart's states, from its snapshot's `value` type ("assistant.recorder.ready"). */
export type StatePaths<V> = V extends string
  ? V
  : { [K in keyof V & string]: K | `${K}.${StatePaths<NonNullable<V[K]>>}` }[keyof V & string];

/** What a chart's action is called with. */
export interface ChartActionArgs<C> {
  context: C;
  event: { type: string };
}

/** A side effect that logs instead of throwing into the chart. */
export function safely<C>(name: string, run: (args: ChartActionArgs<C>) => void): (args: ChartActionArgs<C>) => void {
  return (args) => {
    try {
      run(args);
    } catch (e) {
      console.error(`Action ${name} failed:`, errorText(e));
    }
  };
}

/** The failure carried by a service's error event. */
export const failureOf = (event: { type: string }): unknown => ('error' in event ? event.error : undefined);

/** A service that fails until the chart's services bind the real one. */
export function unboundService<I, O>(chart: string, name: string) {
  return fromPromise<O, I>(async () => {
    throw new Error(`The ${chart} service ${name} is not bound`);
  });
}

/** The chart's stop of a running summary; the stop event's text reason, if any, goes with it. */
export function stopSummaryAction(stopSummary: (reason?: string) => boolean) {
  return ({ event }: { event: { type: string } }): void => {
    try {
      const reason = 'reason' in event ? event.reason : undefined;
      stopSummary(typeof reason === 'string' ? reason : undefined);
    } catch (e) {
      console.error('Could not stop the summary:', errorText(e));
    }
  };
}
