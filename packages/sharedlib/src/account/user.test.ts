// The user's store over the store handle: its token lives in the credential
// store, never in the file.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { createUserStore, emptyUser } from './user';
import { FakeHandler } from '../../test/fake-handler';

let handler: FakeHandler;
beforeEach(() => {
  handler = new FakeHandler();
  setHandler(handler);
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2024-05-01T10:00:00Z'));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('user store and its secret token', () => {
  it('moves a token found in .user.dat to the credential store once', async () => {
    handler.disk.set('.user.dat', { item: { ...emptyUser, id: 'u1', idToken: 'tok-123456789' }, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    const u = createUserStore();
    await u.loadStoredUser();
    expect(handler.secrets.get('idToken')).toBe('tok-123456789');
    expect((handler.disk.get('.user.dat')!.item as Record<string, string>).idToken).toBe('');
    expect(get(u.isSignedIn)).toBe(true);
    expect(get(u.userAuthToken)).toEqual({ idToken: 'tok-123456789' });
  });

  it('reads the token from the credential store and never writes it to the file', async () => {
    handler.secrets.set('idToken', 'secret-token');
    const u = createUserStore();
    await u.loadStoredUser();
    expect(get(u.user).idToken).toBe('secret-token');
    await u.setUser({ idToken: 'new-token', email: 'a@b.c' }, true);
    expect(handler.secrets.get('idToken')).toBe('new-token');
    expect(JSON.stringify(handler.disk.get('.user.dat'))).not.toContain('token');
    expect(JSON.stringify(vi.mocked(console.log).mock.calls)).not.toContain('new-token');
    await u.resetUser();
    expect(handler.secrets.has('idToken')).toBe(false);
    expect(get(u.isSignedIn)).toBe(false);
  });

  it('treats a locked keyring as an error and keeps the stored token through later writes', async () => {
    handler.disk.set('.user.dat', { item: { ...emptyUser, id: 'u1', email: 'a@b.c' }, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    handler.secrets.set('idToken', 'kept-token');
    handler.keyringLocked = true;
    const u = createUserStore();
    await expect(u.loadStoredUser()).rejects.toThrow(/credential store unavailable/);
    handler.keyringLocked = false;
    await u.setUser({ firstName: 'Ada' }, true);
    expect(handler.secrets.get('idToken')).toBe('kept-token');
    expect(handler.secretCalls).toEqual(['get idToken']);
  });

  it.each([
    ['no file', undefined],
    ['the file a sign-out leaves', { item: { ...emptyUser }, lastUpdated: null, nextUpdate: null, status: 'init' }],
  ])('a keyring out of reach is no error where nobody is stored (%s): no token can be missing', async (_, file) => {
    if (file) handler.disk.set('.user.dat', file);
    handler.keyringLocked = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const u = createUserStore();
    await u.loadStoredUser();
    expect(get(u.isSignedIn)).toBe(false);
    expect(console.error).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\.user\.dat holds no secret; .*locked/));
  });

  it('keeps a token in the file when the keyring cannot take it', async () => {
    handler.disk.set('.user.dat', { item: { ...emptyUser, idToken: 'plain-token' }, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    handler.keyringLocked = true;
    const u = createUserStore();
    await u.loadStoredUser();
    expect(get(u.user).idToken).toBe('plain-token');
    expect((handler.disk.get('.user.dat')!.item as Record<string, string>).idToken).toBe('plain-token');
  });
});
