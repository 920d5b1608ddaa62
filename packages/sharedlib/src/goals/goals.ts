// The user's goals in memory, keyed by `UID`; filled once from the goals
// cache file at start-up and written back 1.5 s after each later change.
import { get, writable, type Writable } from 'svelte/store';
import type { Goal, GoalStatus } from '@ostrel/common';
import { debounceAsync, DEFAULT_DELAY_MS } from '@ostrel/toolslib';
import { errorText } from '../core/errors';
import { getHandler } from '../core/handler';

export interface Goals {
  list: Map<string, Goal>;
  /** False until the goals cache file was read, or found missing. */
  loaded: boolean;
  modalOpen: boolean;
  /**
   * Set when the goals file can be neither read nor set aside: nothing can
   * be saved in this run, so adding is refused with this text.
   */
  unsavable?: string;
}

/** Every status a goal may hold. */
export const goalStatusEnum = ['notStarted', 'onTrack', 'needsAttention', 'atRisk', 'notDoing', 'done'] as const;

export const isGoalStatus = (value: unknown): value is GoalStatus =>
  typeof value === 'string' && (goalStatusEnum as readonly string[]).includes(value);

export type GoalInput = Partial<Omit<Goal, 'dueDate'>> & { dueDate?: string | Date };

export interface GoalsStore {
  goals: Writable<Goals>;
  addGoals(list: readonly GoalInput[]): Goal[];
}

/**
 * The store and its save: a trailing 1.5 s debounce on every change that
 * writes the whole list, never before `loaded`, so a fresh start's empty
 * list cannot overwrite the file.
 */
export function createGoalsStore(delayMs: number = DEFAULT_DELAY_MS): GoalsStore {
  const goals = writable<Goals>({ list: new Map(), loaded: false, modalOpen: false });

  const save = debounceAsync(
    async () => {
      const { list, loaded } = get(goals);
      if (!loaded) return;
      // Nobody awaits this run: every failure is logged here, none escapes.
      try {
        await getHandler().saveGoals([...list.values()]);
      } catch (e) {
        // The next change saves the whole list again.
        console.warn('Could not save goals:', errorText(e));
      }
    },
    'goals.subscribe',
    delayMs,
  );
  goals.subscribe(() => {
    void save();
  });

  /**
   * Adds copies with a fresh `UID` and `createdDate` now, in one update;
   * answers them. Fails with the reason while goals cannot be saved.
   */
  function addGoals(list: readonly GoalInput[]): Goal[] {
    const { unsavable } = get(goals);
    if (unsavable) throw new Error(unsavable);
    const createdDate = new Date().toISOString();
    const added = list.map((input) => {
      const { dueDate, ...rest } = input;
      return {
        ...rest,
        ...(dueDate === undefined ? {} : { dueDate: dueDate instanceof Date ? dueDate.toISOString() : dueDate }),
        createdDate,
        UID: crypto.randomUUID(),
      } as Goal;
    });
    goals.update((g) => {
      for (const goal of added) g.list.set(goal.UID, goal);
      return g;
    });
    return added;
  }

  return { goals, addGoals };
}

const instance = createGoalsStore();

export const goals = instance.goals;
export const addGoals = instance.addGoals;
