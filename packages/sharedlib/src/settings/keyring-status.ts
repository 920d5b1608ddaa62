// Whether the keys typed in the settings reached the desktop keyring. A key
// the keyring could not take is held by the shell for this run (and sent as
// usual); nothing writes it to a plain file instead. The settings pane says
// why, in words a user can act on.
import { writable, type Readable } from 'svelte/store';
import { errorText } from '../core/errors';
import { keyringCause, type KeyringCause } from '../core/keyring-failure';

export interface KeyringProblem {
  /** What happened, in plain words. */
  what: string;
  /** What to do about it. */
  todo: string;
  /** The keyring's own reason, for the curious. */
  detail: string;
}

const KEPT = 'Until then Ostrel uses the key only until it closes; it is never written to a plain file.';

const ADVICE: Record<KeyringCause, { what: string; todo: string }> = {
  'no-default': {
    what: 'Your keys are not saved: the desktop keyring has no default keyring to keep them in, and none could be made.',
    todo: 'Create a keyring and set it as the default (for example in the Passwords and Keys app, or by logging in again so the login keyring opens), then type the key again.',
  },
  locked: {
    what: 'Your keys are not saved: the desktop keyring is locked.',
    todo: 'Unlock it (for example in the Passwords and Keys app), then type the key again.',
  },
  'not-running': {
    what: 'Your keys are not saved: no desktop keyring (Secret Service) is running.',
    todo: 'Start one (gnome-keyring, for example, which a desktop session starts by itself), then restart Ostrel and type the key again.',
  },
  refused: {
    what: 'Your keys are not saved: the desktop keyring refused them.',
    todo: 'Check the keyring in the Passwords and Keys app, then type the key again.',
  },
};

export function keyringAdvice(error: unknown): KeyringProblem {
  const { what, todo } = ADVICE[keyringCause(error)];
  return { what, todo: `${todo} ${KEPT}`, detail: errorText(error) };
}

const state = writable<KeyringProblem | null>(null);
/** Why the last write of a key failed; null once one succeeds. */
export const keyringProblem: Readable<KeyringProblem | null> = { subscribe: state.subscribe };

export function noteKeysStored(): void {
  state.set(null);
}

export function noteKeysNotStored(error: unknown): void {
  state.set(keyringAdvice(error));
}
