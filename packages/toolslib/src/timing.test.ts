import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { debounce, debounceAsync, debouncePromise, throttle } from './timing';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('debounce', () => {
  it('runs once with the last arguments after the delay', () => {
    const fn = vi.fn();
    const d = debounce(fn, 'debounce.last', 100);
    d(1);
    vi.advanceTimersByTime(50);
    d(2);
    vi.advanceTimersByTime(99);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledExactlyOnceWith(2);
  });

  it('shares the pending run between functions of one key', () => {
    const first = vi.fn();
    const second = vi.fn();
    debounce(first, 'debounce.shared', 100)('a');
    vi.advanceTimersByTime(50);
    debounce(second, 'debounce.shared', 100)('b');
    vi.advanceTimersByTime(200);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledExactlyOnceWith('b');
  });

  it('defaults to 1500 ms', () => {
    const fn = vi.fn();
    debounce(fn, 'debounce.default')();
    vi.advanceTimersByTime(1499);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledOnce();
  });
});

describe('throttle', () => {
  it('runs at 0 and 120 ms and drops the call at 50 ms', () => {
    const runs: number[] = [];
    const t = throttle(() => runs.push(Date.now()), 'throttle.case', 100);
    const start = Date.now();
    t();
    vi.advanceTimersByTime(50);
    t();
    vi.advanceTimersByTime(70);
    t();
    vi.advanceTimersByTime(500);
    expect(runs.map((r) => r - start)).toEqual([0, 120]);
  });

  it('is process-wide per key', () => {
    const a = vi.fn();
    const b = vi.fn();
    throttle(a, 'throttle.shared', 100)();
    throttle(b, 'throttle.shared', 100)();
    expect(a).toHaveBeenCalledOnce();
    expect(b).not.toHaveBeenCalled();
  });
});

describe.each([
  ['debouncePromise', <A extends unknown[], R>(fn: (...a: A) => R | Promise<R>) => debouncePromise(fn, 100)],
  ['debounceAsync', <A extends unknown[], R>(fn: (...a: A) => R | Promise<R>) => debounceAsync(fn, 'k', 100)],
])('%s', (_name, make) => {
  it('settles only the last call, with its own run, 100 ms after it', async () => {
    const fn = vi.fn(async (x: string) => `ran ${x}`);
    const d = make(fn);
    const settled: string[] = [];
    d('A').then((v) => settled.push(`A:${v}`));
    await vi.advanceTimersByTimeAsync(50);
    d('B').then((v) => settled.push(`B:${v}`));
    await vi.advanceTimersByTimeAsync(99);
    expect(fn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fn).toHaveBeenCalledExactlyOnceWith('B');
    expect(settled).toEqual(['B:ran B']);
  });

  it('gives a call made during a run the result of its own later run', async () => {
    let release!: () => void;
    const fn = vi.fn(async (x: number) => {
      if (x === 1) await new Promise<void>((r) => (release = r));
      return x * 10;
    });
    const d = make(fn);
    const first = d(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(fn).toHaveBeenCalledTimes(1);
    const second = d(2);
    release();
    await expect(first).resolves.toBe(10);
    await vi.advanceTimersByTimeAsync(100);
    await expect(second).resolves.toBe(20);
  });

  it('rejects the call whose run failed', async () => {
    const d = make(async () => {
      throw new Error('boom');
    });
    const p = d();
    const check = expect(p).rejects.toThrow('boom');
    await vi.advanceTimersByTimeAsync(100);
    await check;
  });
});

it('debounceAsync keeps the pending run per returned function, not per key', async () => {
  const a = vi.fn(async () => 'a');
  const b = vi.fn(async () => 'b');
  const pa = debounceAsync(a, 'same', 100)();
  const pb = debounceAsync(b, 'same', 100)();
  await vi.advanceTimersByTimeAsync(100);
  await expect(pa).resolves.toBe('a');
  await expect(pb).resolves.toBe('b');
});
