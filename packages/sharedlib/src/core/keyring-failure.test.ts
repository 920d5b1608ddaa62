// The short lines for a keyring that refused: each fits the 100 characters a
// toast shows and ends with what to do; the keyring's reason only reaches the log.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  KEYRING_SITUATIONS,
  keyringCause,
  keyringLine,
  reportKeyringFailure,
  type KeyringSituation,
} from './keyring-failure';

// The reasons the shell's secrets service gives, as it words them.
const REASONS = [
  ['credential store unavailable: no session bus', 'not-running'],
  [
    'credential store unavailable: The name org.freedesktop.secrets was not provided by any .service files',
    'not-running',
  ],
  ['credential store unavailable: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no owner', 'not-running'],
  // The session bus's socket is gone.
  ['credential store unavailable: Could not connect: No such file or directory', 'not-running'],
  ['credential store unavailable: the keyring is locked', 'locked'],
  [
    'credential store unavailable: no default keyring, and the keyring did not make one: its prompt was dismissed',
    'no-default',
  ],
  ['credential store unavailable: the secret could not be stored', 'refused'],
] as const;

afterEach(() => vi.restoreAllMocks());

describe('keyring lines', () => {
  it.each(REASONS)('%s: read as %s', (reason, cause) => {
    expect(keyringCause(new Error(reason))).toBe(cause);
  });

  const every = (Object.keys(KEYRING_SITUATIONS) as KeyringSituation[]).flatMap((situation) =>
    REASONS.map(([reason]) => [situation, reason] as const),
  );
  it.each(every)('%s, %s: what, why and what to do within a toast', (situation, reason) => {
    const line = keyringLine(situation, new Error(reason));
    expect(line.length).toBeLessThanOrEqual(100);
    const { what, then } = KEYRING_SITUATIONS[situation];
    expect(line.startsWith(`${what}: `)).toBe(true);
    expect(line.endsWith(`, then ${then}.`)).toBe(true);
    // A keyring started after Ostrel is only found by a new start.
    if (keyringCause(new Error(reason)) === 'not-running') expect(line).toMatch(/restart Ostrel/);
  });

  it.each([
    [
      'keyNotSaved',
      'credential store unavailable: the keyring is locked',
      'Key not saved: the keyring is locked. Unlock it, then type the key again.',
    ],
    [
      'keyNotSaved',
      'credential store unavailable: no session bus',
      'Key not saved: no keyring is running. Start one, restart Ostrel, then type the key again.',
    ],
    [
      'keysNotRead',
      'credential store unavailable: no session bus',
      'Saved keys not read: no keyring is running. Start one, then restart Ostrel.',
    ],
  ] as const)('%s with "%s" reads: %s', (situation, reason, line) => {
    expect(keyringLine(situation, reason)).toBe(line);
  });

  it('reports a keyring failure as the short error line and its reason as a warning; anything else not at all', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(reportKeyringFailure('keyNotSaved', new Error('credential store unavailable: the keyring is locked'))).toBe(
      true,
    );
    expect(error.mock.calls).toEqual([['Key not saved: the keyring is locked. Unlock it, then type the key again.']]);
    expect(warn.mock.calls).toEqual([['Key not saved: credential store unavailable: the keyring is locked']]);

    expect(reportKeyringFailure('keyNotSaved', new Error('the stored secret is not text: api-key'))).toBe(false);
    expect(error).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
