// Whether the keys typed in the settings reached the desktop keyring. A key
// that could not be stored stays in the form for this run; nothing writes it
// to a plain file instead. The settings pane says why, in words a user can
// act on.
import { writable, type Readable } from 'svelte/store';
import { errorText } from '../core/errors';

export interface KeyringProblem {
  /** What happened, in plain words. */
  what: string;
  /** What to do about it. */
  todo: string;
  /** The keyring's own reason, for the curious. */
  detail: string;
}

const KEPT = 'Until then the key stays in this form while Ostrel runs; it is never written to a plain file.';

const ADVICE: { when: RegExp; what: string; todo: string }[] = [
  {
    when: /no default keyring/,
    what: 'Your keys are not saved: the desktop keyring has no default keyring to keep them in, and none could be made.',
    todo: 'Create a keyring and set it as the default (for example in the Passwords and Keys app, or by logging in again so the login keyring opens), then type the key again.',
  },
  {
    when: /locked/,
    what: 'Your keys are not saved: the desktop keyring is locked.',
    todo: 'Unlock it (for example in the Passwords and Keys app), then type the key again.',
  },
  {
    when: /no session bus|secret service is not available|not provided by any|ServiceUnknown/i,
    what: 'Your keys are not saved: no desktop keyring (Secret Service) is running.',
    todo: 'Start one (gnome-keyring, for example, which a desktop session starts by itself), then restart Ostrel and type the key again.',
  },
];

export function keyringAdvice(error: unknown): KeyringProblem {
  const detail = errorText(error);
  const found = ADVICE.find((a) => a.when.test(detail));
  return {
    what: found?.what ?? 'Your keys are not saved: the desktop keyring refused them.',
    todo: `${found?.todo ?? 'Check the keyring in the Passwords and Keys app, then type the key again.'} ${KEPT}`,
    detail,
  };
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
