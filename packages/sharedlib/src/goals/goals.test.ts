import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Goal } from '@ostrel/common';
import { createGoalsStore } from './goals';
import { setHandler } from '../core/handler';
import { platformWith } from '../../test/null-handler';

let saved: Goal[][];

beforeEach(() => {
  vi.useFakeTimers();
  saved = [];
  setHandler(platformWith({ saveGoals: async (list: Goal[]) => void saved.push(structuredClone(list)) }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const titles = (list: Goal[]) => list.map((g) => g.title);

describe('saving goals', () => {
  it('saves nothing before the load, however much changes', async () => {
    const { goals, addGoals } = createGoalsStore();
    addGoals([{ title: 'early' }]);
    goals.update((g) => g);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(saved).toEqual([]);
  });

  it('writes the list once, 1.5 s after the last of several changes', async () => {
    const { goals, addGoals } = createGoalsStore();
    goals.update((g) => ({ ...g, loaded: true }));
    addGoals([{ title: 'a' }]);
    await vi.advanceTimersByTimeAsync(1000);
    addGoals([{ title: 'b' }]);
    await vi.advanceTimersByTimeAsync(1499);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved.map(titles)).toEqual([['a', 'b']]);
  });

  it('writes back the list just loaded, and an empty one after a load that found no file', async () => {
    const { goals } = createGoalsStore();
    goals.update((g) => ({ ...g, loaded: true }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(saved).toEqual([[]]);
  });

  it('leaves a failed save to the next change, with a warning rather than an error', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    setHandler(platformWith({
      saveGoals: async (list: Goal[]) => {
        if (fail) throw new Error('disk full');
        saved.push(list);
      },
    }));
    const { goals, addGoals } = createGoalsStore();
    goals.update((g) => ({ ...g, loaded: true }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(warn).toHaveBeenCalledWith('Could not save goals:', 'disk full');
    expect(error).not.toHaveBeenCalled();
    fail = false;
    addGoals([{ title: 'again' }]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(saved.map(titles)).toEqual([['again']]);
  });
});

describe('addGoals', () => {
  it('adds copies with fresh UIDs and one creation time in one update', () => {
    const { goals, addGoals } = createGoalsStore();
    const updates = vi.fn();
    goals.subscribe(updates);
    updates.mockClear();
    const input = { UID: 'given', title: 'Ship', dueDate: new Date('2025-01-02T03:04:05Z'), status: 'onTrack' as const };
    const added = addGoals([input, { title: 'Second' }]);
    expect(updates).toHaveBeenCalledTimes(1);
    expect(added[0].UID).not.toBe('given');
    expect(new Set(added.map((g) => g.UID)).size).toBe(2);
    expect(added[0]).toMatchObject({ title: 'Ship', status: 'onTrack', dueDate: '2025-01-02T03:04:05.000Z' });
    expect(added[0].createdDate).toBe(added[1].createdDate);
    expect(input.UID).toBe('given');
    let list: Goal[] = [];
    goals.subscribe((g) => (list = [...g.list.values()]))();
    expect(list).toEqual(added);
  });
});
