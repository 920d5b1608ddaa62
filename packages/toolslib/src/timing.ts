// Timing helpers shared by every view and store. Keys of `debounce` and
// `throttle` are process-wide so unrelated call sites can share a slot.

export const DEFAULT_DELAY_MS = 1500;

type Fn<A extends unknown[], R> = (...args: A) => R;

const debounceTimers = new Map<string, ReturnType<typeof setTimeout>>();
const throttleLastRun = new Map<string, number>();

/** Runs `run` for its effect: its result is dropped, a throw or a rejection is logged, never left unhandled. */
export function runCaught(run: () => unknown): void {
  try {
    const result = run();
    if (result instanceof Promise) result.catch((e) => console.error(e));
  } catch (e) {
    console.error(e);
  }
}

/** Trailing debounce; functions sharing `key` cancel each other's pending run. */
export function debounce<A extends unknown[]>(
  fn: Fn<A, unknown>,
  key: string,
  delay: number = DEFAULT_DELAY_MS,
): (...args: A) => void {
  return (...args: A) => {
    const pending = debounceTimers.get(key);
    if (pending !== undefined) clearTimeout(pending);
    debounceTimers.set(
      key,
      setTimeout(() => {
        debounceTimers.delete(key);
        runCaught(() => fn(...args));
      }, delay),
    );
  };
}

/** Leading throttle without a deferred run: calls inside the window are dropped. */
export function throttle<A extends unknown[]>(
  fn: Fn<A, unknown>,
  key: string,
  delay: number = DEFAULT_DELAY_MS,
): (...args: A) => void {
  return (...args: A) => {
    const now = Date.now();
    const last = throttleLastRun.get(key);
    if (last !== undefined && now - last < delay) return;
    throttleLastRun.set(key, now);
    fn(...args);
  };
}

function trailingPromise<A extends unknown[], R>(fn: Fn<A, R | Promise<R>>, delay: number): (...args: A) => Promise<R> {
  let pending: ReturnType<typeof setTimeout> | undefined;
  return (...args: A) =>
    new Promise<R>((resolve, reject) => {
      // A cancelled call's promise is left unsettled on purpose.
      if (pending !== undefined) clearTimeout(pending);
      pending = setTimeout(() => {
        pending = undefined;
        try {
          Promise.resolve(fn(...args)).then(resolve, reject);
        } catch (e) {
          reject(e);
        }
      }, delay);
    });
}

/**
 * Trailing debounce whose pending run belongs to the returned function (the
 * key only names it). Each call's promise settles with its own run.
 */
export function debounceAsync<A extends unknown[], R>(
  fn: Fn<A, R | Promise<R>>,
  _key: string,
  delay: number = DEFAULT_DELAY_MS,
): (...args: A) => Promise<R> {
  return trailingPromise(fn, delay);
}

/** Like `debounceAsync` without a key; superseded calls never settle. */
export function debouncePromise<A extends unknown[], R>(
  fn: Fn<A, R | Promise<R>>,
  delay: number = DEFAULT_DELAY_MS,
): (...args: A) => Promise<R> {
  return trailingPromise(fn, delay);
}
