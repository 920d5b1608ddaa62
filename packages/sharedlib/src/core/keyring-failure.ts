// A keyring that refused, said in one short line: what did not happen, why,
// and what to do, all within the first 100 characters (an error line's toast
// shows no more). The keyring's own reason goes on a warning line of its
// own, which reaches the log but raises no toast.
import { errorText, isCredentialStoreUnavailable } from './errors';

export type KeyringCause = 'no-default' | 'locked' | 'not-running' | 'refused';

const CAUSES: [cause: KeyringCause, when: RegExp][] = [
  ['no-default', /no default keyring/],
  ['locked', /locked/],
  ['not-running', /no session bus|secret service is not available|not provided by any|ServiceUnknown|Could not connect/i],
];

/** Which way of failing the keyring's text names; 'refused' when it names none of them. */
export function keyringCause(error: unknown): KeyringCause {
  const detail = errorText(error);
  return CAUSES.find(([, when]) => when.test(detail))?.[0] ?? 'refused';
}

// `restart`: a keyring started after Ostrel is found only when Ostrel starts again.
const CAUSE_TEXT: Record<KeyringCause, { why: string; fix: string; restart?: boolean }> = {
  'no-default': { why: 'the keyring has no default keyring', fix: 'Create one' },
  locked: { why: 'the keyring is locked', fix: 'Unlock it' },
  'not-running': { why: 'no keyring is running', fix: 'Start one', restart: true },
  refused: { why: 'the keyring refused', fix: 'Check Passwords and Keys' },
};

const RESTART = 'restart Ostrel';

/** What did not happen, and what to do once the keyring is put right. */
export const KEYRING_SITUATIONS = {
  keyNotSaved: { what: 'Key not saved', then: 'type the key again' },
  keyNotRemoved: { what: 'Key not removed', then: 'clear the field again' },
  keysNotRead: { what: 'Saved keys not read', then: RESTART },
  keyInPlainFile: { what: 'Key still in a plain file', then: RESTART },
  signInNotRead: { what: 'Saved sign-in not read', then: RESTART },
  signInNotSaved: { what: 'Sign-in not saved', then: 'sign in again' },
  signOutNotSaved: { what: 'Sign-out not saved', then: 'sign out again' },
} as const;

export type KeyringSituation = keyof typeof KEYRING_SITUATIONS;

/** "<what>: <why>. <fix>, then <then>." — never longer than a toast. */
export function keyringLine(situation: KeyringSituation, error: unknown): string {
  const { what, then } = KEYRING_SITUATIONS[situation];
  const { why, fix, restart } = CAUSE_TEXT[keyringCause(error)];
  const steps = restart && then !== RESTART ? `${fix}, ${RESTART}, then ${then}` : `${fix}, then ${then}`;
  return `${what}: ${why}. ${steps}.`;
}

/**
 * Logs a keyring that could not be reached as its short line (an error, so
 * a toast) and the keyring's own reason (a warning); false, logging nothing,
 * for any other failure.
 */
export function reportKeyringFailure(situation: KeyringSituation, error: unknown): boolean {
  if (!isCredentialStoreUnavailable(error)) return false;
  console.error(keyringLine(situation, error));
  console.warn(`${KEYRING_SITUATIONS[situation].what}: ${errorText(error)}`);
  return true;
}
