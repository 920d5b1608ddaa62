// A leading throttle that does not lose the last call: a call inside the
// window is held and runs once at the window's end with the latest
// arguments. For work whose latest input must always be applied (the
// calendar's day cells follow the latest range asked for).
import { runCaught } from './timing';

type Fn<A extends unknown[]> = (...args: A) => unknown;

interface Slot {
  lastRun: number | undefined;
  timer: ReturnType<typeof setTimeout> | undefined;
  /** The latest held call: its function and arguments. */
  held: (() => void) | undefined;
}

const slots = new Map<string, Slot>();

function slotFor(key: string): Slot {
  let slot = slots.get(key);
  if (!slot) {
    slot = { lastRun: undefined, timer: undefined, held: undefined };
    slots.set(key, slot);
  }
  return slot;
}

/**
 * Runs at once when nothing ran under `key` in the last `delay` ms; otherwise
 * holds the call and runs the latest held one when the window ends. Held calls
 * do not extend the window. The key is process-wide.
 */
export function throttleTrailing<A extends unknown[]>(fn: Fn<A>, key: string, delay: number): (...args: A) => void {
  return (...args: A) => {
    const slot = slotFor(key);
    const now = Date.now();
    if (slot.timer === undefined && (slot.lastRun === undefined || now - slot.lastRun >= delay)) {
      slot.lastRun = now;
      runCaught(() => fn(...args));
      return;
    }
    slot.held = () => fn(...args);
    if (slot.timer !== undefined) return;
    const wait = Math.max(0, (slot.lastRun ?? now) + delay - now);
    slot.timer = setTimeout(() => {
      const run = slot.held;
      slot.timer = undefined;
      slot.held = undefined;
      slot.lastRun = Date.now();
      if (run) runCaught(run);
    }, wait);
  };
}
