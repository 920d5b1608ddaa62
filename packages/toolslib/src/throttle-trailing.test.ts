import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { throttleTrailing } from './throttle-trailing';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('throttleTrailing', () => {
  it('runs the first call at once and the last one held in the window at its end', () => {
    const fn = vi.fn();
    const t = throttleTrailing(fn, 'trailing.latest', 100);
    t('a');
    expect(fn.mock.calls).toEqual([['a']]);
    vi.advanceTimersByTime(30);
    t('b');
    vi.advanceTimersByTime(30);
    t('c');
    vi.advanceTimersByTime(39);
    expect(fn.mock.calls).toEqual([['a']]);
    vi.advanceTimersByTime(1);
    expect(fn.mock.calls).toEqual([['a'], ['c']]);
    // The trailing run opens a window of its own.
    vi.advanceTimersByTime(50);
    t('d');
    vi.advanceTimersByTime(49);
    expect(fn.mock.calls).toEqual([['a'], ['c']]);
    vi.advanceTimersByTime(1);
    expect(fn.mock.calls).toEqual([['a'], ['c'], ['d']]);
  });

  it('runs at once again after a quiet window, and shares the window between functions of one key', () => {
    const first = vi.fn();
    const second = vi.fn();
    throttleTrailing(first, 'trailing.shared', 100)(1);
    vi.advanceTimersByTime(10);
    throttleTrailing(second, 'trailing.shared', 100)(2);
    expect(second).not.toHaveBeenCalled();
    vi.advanceTimersByTime(90);
    expect(second).toHaveBeenCalledExactlyOnceWith(2);
    vi.advanceTimersByTime(100);
    throttleTrailing(first, 'trailing.shared', 100)(3);
    expect(first.mock.calls).toEqual([[1], [3]]);
  });

  it('a failing run is logged and does not stop the next one', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let calls = 0;
    const t = throttleTrailing(
      async () => {
        calls++;
        throw new Error('boom');
      },
      'trailing.failing',
      100,
    );
    t();
    t();
    await vi.advanceTimersByTimeAsync(100);
    expect(calls).toBe(2);
    expect(errors).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });
});
