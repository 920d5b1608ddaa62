// Which keys of the settings the keyring holds, by name only (never a key),
// recorded in the settings file. With the keyring out of reach at start, it
// tells a user who saved a key (something is missing: say so) from one who
// never did (nothing is missing: no toast).
import type { IStore } from '../core/handler-types';

/** The settings file's key for the list of names. */
export const SAVED_KEYS = 'keys-in-keyring';

export interface SavedKeys {
  /** Whether any of the keys may be in the keyring; a file of an older version records none and may have some. */
  mayHoldAny(): boolean;
  /** What the keyring was last seen to hold, or was last given, for `name`. */
  note(name: string, saved: boolean): void;
  /** Sets the record in the file when every name is known and it changed; true when it did (the file is not saved). */
  record(file: IStore): Promise<boolean>;
}

/**
 * The record of `file`. `fresh`: the file was never written, so no key was
 * ever saved (unlike a damaged file put aside, which tells nothing).
 */
export async function readSavedKeys(file: IStore, names: readonly string[], fresh: boolean): Promise<SavedKeys> {
  const known = new Map<string, boolean>();
  const stored = await file.get<unknown>(SAVED_KEYS);
  if (Array.isArray(stored)) for (const name of names) known.set(name, stored.includes(name));
  else if (fresh) for (const name of names) known.set(name, false);

  return {
    mayHoldAny: () => names.some((name) => known.get(name) !== false),
    note: (name, saved) => void known.set(name, saved),
    async record(target) {
      if (names.some((name) => !known.has(name))) return false;
      const list = names.filter((name) => known.get(name));
      const current = await target.get<unknown>(SAVED_KEYS);
      if (Array.isArray(current) && current.length === list.length && list.every((n) => current.includes(n)))
        return false;
      await target.set(SAVED_KEYS, list);
      return true;
    },
  };
}
