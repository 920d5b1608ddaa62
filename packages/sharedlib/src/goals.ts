// The user's goals in memory, keyed by `UID`; filled once from the goals
// cache file at start-up.
import { writable } from 'svelte/store';
import type { Goal } from '@ostrel/common';

export interface Goals {
  list: Map<string, Goal>;
  /** False until the goals cache file was read, or found missing. */
  loaded: boolean;
  modalOpen: boolean;
}

export const goals = writable<Goals>({ list: new Map(), loaded: false, modalOpen: false });
