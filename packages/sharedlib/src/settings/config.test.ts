import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { createConfigStore, DEFAULT_API_ENDPOINT, STORED_KEY, typedKey } from './config';
import { keyringProblem } from './keyring-status';
import { FakeHandler } from '../../test/fake-handler';

let handler: FakeHandler;
beforeEach(() => {
  handler = new FakeHandler();
  setHandler(handler);
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const FILE_KEYS = [
  'api-endpoint',
  'gpt-model',
  'notion-db-id',
  'user-name',
  'enabledCalendars',
  'preferredMicrophones',
  'useDatabase',
  'lastUsedDevice',
];

describe('loading the settings', () => {
  it('reads defaults on the first run and writes the eight file members and the saved keys\' names 1.5 s later', async () => {
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toEqual({
      apiEndpoint: DEFAULT_API_ENDPOINT,
      apiKey: '',
      gptModel: 'gpt-3.5-turbo',
      notionKey: '',
      loaded: true,
      userName: 'You',
      notionDBId: '',
      enabledCalendars: [],
      preferredMicrophones: [],
      useDatabase: false,
      lastUsedDevice: '',
    });
    await vi.advanceTimersByTimeAsync(1499);
    expect(handler.disk.has('.settings.dat')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(Object.keys(handler.disk.get('.settings.dat')!).sort()).toEqual([...FILE_KEYS, 'keys-in-keyring'].sort());
    expect(handler.disk.get('.settings.dat')!['keys-in-keyring']).toEqual([]);
  });

  it('replaces empty values by defaults and keeps set ones', async () => {
    handler.disk.set('.settings.dat', { 'user-name': '', 'gpt-model': 'gpt-4o', 'api-endpoint': 'https://other' });
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toMatchObject({ userName: 'You', gptModel: 'gpt-4o', apiEndpoint: 'https://other' });
    expect(s.getApiEndpoint()).toBe('https://other');
    s.config.update((c) => ({ ...c, apiEndpoint: '' }));
    expect(get(s.apiEndpointStore)).toBe(DEFAULT_API_ENDPOINT);
  });

  it('moves a key still in the plain file to the credential store once and holds only the stand-in', async () => {
    handler.disk.set('.settings.dat', { 'api-key': 'sk-old-plain-key-1234', 'user-name': 'Ada' });
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig().apiKey).toBe(STORED_KEY);
    expect(handler.secrets.get('api-key')).toBe('sk-old-plain-key-1234');
    expect(handler.disk.get('.settings.dat')).not.toHaveProperty('api-key');
  });

  it('of the stored keys, reads only that they are stored', async () => {
    handler.secrets.set('api-key', 'sk-a');
    handler.secrets.set('notion-key', 'secret_n');
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toMatchObject({ apiKey: STORED_KEY, notionKey: STORED_KEY });
    expect(handler.secretCalls.filter((c) => c.startsWith('get '))).toEqual([]);
    // The stand-in is never written back over the stored keys.
    s.config.update((c) => ({ ...c, userName: 'Ada' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.get('api-key')).toBe('sk-a');
    expect(handler.secrets.get('notion-key')).toBe('secret_n');
  });

  it('moves a notes key still in the plain file to the credential store and holds only the stand-in', async () => {
    handler.disk.set('.settings.dat', { 'notion-key': 'secret_plain_notes_key' });
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig().notionKey).toBe(STORED_KEY);
    expect(handler.secrets.get('notion-key')).toBe('secret_plain_notes_key');
    expect(handler.disk.get('.settings.dat')).not.toHaveProperty('notion-key');
  });

  it.each([
    ['a key pasted over the stand-in', `${'\u2022'.repeat(12)}secret_new `, 'secret_new'],
    ['the stand-in partly erased', '\u2022'.repeat(11), ''],
    ['a key with a line break', 'sk-abc\n', 'sk-abc'],
  ])('a typed key: %s', (_name, typed, kept) => {
    expect(typedKey(typed)).toBe(kept);
  });

  it('preselects the last used device when the recorder lists it', async () => {
    handler.disk.set('.settings.dat', { lastUsedDevice: 'USB Mic' });
    handler.getAvailableDevicesMap = async () => ({ 'USB Mic': 2, Built: 0 });
    const onDevices = vi.fn();
    const s = createConfigStore();
    await s.loadConfig(onDevices);
    await vi.advanceTimersByTimeAsync(0);
    expect(onDevices).toHaveBeenCalledWith({ 'USB Mic': 2, Built: 0 }, 'USB Mic');
  });

  it('logs a failed device listing as a warning, not an error, and leaves the device store alone', async () => {
    handler.getAvailableDevicesMap = async () => Promise.reject(new Error('cannot connect to the sound server'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onDevices = vi.fn();
    const s = createConfigStore();
    await s.loadConfig(onDevices);
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledWith('Could not list recording devices:', 'cannot connect to the sound server');
    expect(console.error).not.toHaveBeenCalled();
    expect(onDevices).not.toHaveBeenCalled();
  });

  it('two loads at once are one: an edit made once the settings are shown is not overwritten by the other', async () => {
    // Each keyring read takes longer than the one before, so a second load would finish last.
    const read = handler.getSecret.bind(handler);
    const has = handler.hasSecret.bind(handler);
    let calls = 0;
    handler.getSecret = async (name: string) => {
      await new Promise((r) => setTimeout(r, 100 * calls++));
      return read(name);
    };
    handler.hasSecret = async (name: string) => {
      await new Promise((r) => setTimeout(r, 100 * calls++));
      return has(name);
    };
    const s = createConfigStore();
    const first = s.loadConfig();
    const second = s.loadConfig();
    await vi.advanceTimersByTimeAsync(250);
    await first;
    s.config.update((c) => ({ ...c, userName: 'Ad' }));
    await vi.advanceTimersByTimeAsync(1000);
    await second;
    expect(s.getConfig().userName).toBe('Ad');
    expect(calls).toBe(2);
    // A later load reads again.
    await Promise.all([s.loadConfig(), vi.advanceTimersByTimeAsync(1000)]);
    expect(calls).toBe(4);
  });
});

describe('the service address requests go to', () => {
  const SET = 'https://staging.example.com';
  it.each([
    ['the setting, once the shell admitted it', SET, SET],
    ['the built-in one while the shell admitted nothing: the page may have written the setting', null, DEFAULT_API_ENDPOINT],
    ["the shell's answer, never the setting beside it", 'http://127.0.0.1:4100', 'http://127.0.0.1:4100'],
    ['the built-in one when the shell cannot be asked', new Error('no shell'), DEFAULT_API_ENDPOINT],
  ])('%s', async (_name, admitted, expected) => {
    handler.disk.set('.settings.dat', { 'api-endpoint': SET });
    if (admitted instanceof Error) handler.getApiBaseUrl = () => Promise.reject(admitted);
    else handler.admittedEndpoint = admitted;
    const s = createConfigStore();
    expect(s.getApiEndpoint()).toBe(DEFAULT_API_ENDPOINT);
    await s.loadConfig();
    expect(s.getConfig().apiEndpoint).toBe(SET);
    expect(s.getApiEndpoint()).toBe(expected);
  });

  it('an edit counts from the next start, except a switch back to the built-in address', async () => {
    handler.disk.set('.settings.dat', { 'api-endpoint': SET });
    const s = createConfigStore();
    await s.loadConfig();
    for (const [edited, inUse] of [
      ['https://elsewhere.example', SET],
      [SET, SET],
      [DEFAULT_API_ENDPOINT, DEFAULT_API_ENDPOINT],
      ['https://elsewhere.example', DEFAULT_API_ENDPOINT],
    ]) {
      s.config.update((c) => ({ ...c, apiEndpoint: edited }));
      expect(s.getApiEndpoint(), edited).toBe(inUse);
    }
  });
});

describe('a settings file that cannot be read', () => {
  const errors = () => vi.mocked(console.error).mock.calls.map((c) => c.map(String).join(' '));

  it.each([
    ['text', 'plain text'],
    ['an array', '[1, 2]'],
    ['empty', ''],
  ])('%s: set aside whole, defaults loaded and saved to a fresh file, the user told once', async (_, text) => {
    handler.damaged.set('.settings.dat', text);
    handler.secrets.set('api-key', 'sk-kept');
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toMatchObject({ loaded: true, gptModel: 'gpt-3.5-turbo', userName: 'You', apiKey: STORED_KEY });
    expect([...handler.aside.values()]).toEqual([text]);
    expect(errors()).toEqual([
      expect.stringMatching(/^Default settings in use: the damaged file was kept as \.settings\.dat\.2025-03-01T09-05-00-000Z\.aside\. It could not be read: store file/),
    ]);
    s.config.update((c) => ({ ...c, userName: 'Ada' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.disk.get('.settings.dat')).toMatchObject({ 'user-name': 'Ada' });
  });

  it('unreadable and impossible to set aside: defaults in memory, the file never written, the user told', async () => {
    handler.damaged.set('.settings.dat', '{"user-name": "Ada"');
    handler.asideFailure = new Error('cannot set .settings.dat aside: Permission denied (os error 13)');
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toMatchObject({ loaded: true, userName: 'You' });
    expect(errors()).toHaveLength(1);
    expect(errors()[0]).toMatch(/^Default settings in use and not saved: .*does not hold a JSON object.*Permission denied/);
    s.config.update((c) => ({ ...c, userName: 'Bo' }));
    await vi.advanceTimersByTimeAsync(3000);
    expect(handler.disk.has('.settings.dat')).toBe(false);
    expect(handler.damaged.get('.settings.dat')).toBe('{"user-name": "Ada"');
  });
});

describe('saving the settings', () => {
  it('never writes before the first load', async () => {
    const s = createConfigStore();
    s.config.update((c) => ({ ...c, userName: 'Early' }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(handler.disk.has('.settings.dat')).toBe(false);
    expect(handler.secretCalls).toEqual([]);
  });

  it('saves once, 1.5 s after the last of several changes, with all of them', async () => {
    const s = createConfigStore();
    await s.loadConfig();
    await vi.advanceTimersByTimeAsync(1500);
    s.config.update((c) => ({ ...c, apiEndpoint: 'https://edited' }));
    await vi.advanceTimersByTimeAsync(1000);
    s.config.update((c) => ({ ...c, userName: 'Grace' }));
    await vi.advanceTimersByTimeAsync(1499);
    expect(handler.disk.get('.settings.dat')!['api-endpoint']).toBe(DEFAULT_API_ENDPOINT);
    await vi.advanceTimersByTimeAsync(1);
    expect(handler.disk.get('.settings.dat')).toMatchObject({ 'api-endpoint': 'https://edited', 'user-name': 'Grace' });
  });

  it('puts keys into the credential store only, deleting an emptied one', async () => {
    handler.secrets.set('notion-key', 'secret_old');
    const s = createConfigStore();
    await s.loadConfig();
    s.config.update((c) => ({ ...c, apiKey: 'sk-new-key-000011112222', notionKey: '' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.get('api-key')).toBe('sk-new-key-000011112222');
    expect(handler.secrets.has('notion-key')).toBe(false);
    expect(JSON.stringify(handler.disk.get('.settings.dat'))).not.toContain('sk-new');
    // Handed over, the key leaves the page: the store holds the stand-in.
    expect(s.getConfig()).toMatchObject({ apiKey: STORED_KEY, notionKey: '' });
    // And no later save writes the stand-in over it.
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.get('api-key')).toBe('sk-new-key-000011112222');
  });

  it('a key typed on while the last one was being saved is saved next, not replaced by the stand-in', async () => {
    const s = createConfigStore();
    await s.loadConfig();
    s.config.update((c) => ({ ...c, apiKey: 'sk-first' }));
    await vi.advanceTimersByTimeAsync(1499);
    // The save starts; the next letter comes before it ends.
    const saving = vi.advanceTimersByTimeAsync(1);
    s.config.update((c) => ({ ...c, apiKey: 'sk-first-and-more' }));
    await saving;
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.get('api-key')).toBe('sk-first-and-more');
    expect(s.getConfig().apiKey).toBe(STORED_KEY);
  });

  it('keeps the stored keys when the keyring was locked at load, and tells the user', async () => {
    handler.disk.set('.settings.dat', { 'keys-in-keyring': ['api-key', 'notion-key'] });
    handler.secrets.set('api-key', 'sk-kept');
    handler.secrets.set('notion-key', 'secret_kept');
    handler.keyringLocked = true;
    const s = createConfigStore();
    await s.loadConfig();
    expect(console.error).toHaveBeenCalledWith('Saved keys not read: the keyring is locked. Unlock it, then restart Ostrel.');
    handler.keyringLocked = false;
    s.config.update((c) => ({ ...c, userName: 'Changed' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.disk.get('.settings.dat')!['user-name']).toBe('Changed');
    expect(handler.secrets.get('api-key')).toBe('sk-kept');
    expect(handler.secrets.get('notion-key')).toBe('secret_kept');
  });

  it('a key entered while the keyring is locked is reported and held by the shell for the run, never by the page', async () => {
    const s = createConfigStore();
    await s.loadConfig();
    handler.keyringLocked = true;
    s.config.update((c) => ({ ...c, apiKey: 'sk-typed', notionKey: 'secret_typed' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(console.error).toHaveBeenCalledWith('Key not saved: the keyring is locked. Unlock it, then type the key again.');
    expect(get(keyringProblem)?.todo).toMatch(/uses the key only until it closes; it is never written to a plain file/);
    expect(handler.heldForRun).toEqual(new Map([['api-key', 'sk-typed'], ['notion-key', 'secret_typed']]));
    expect(s.getConfig()).toMatchObject({ apiKey: STORED_KEY, notionKey: STORED_KEY });
    expect(JSON.stringify(handler.disk.get('.settings.dat'))).not.toContain('typed');
    // Typed again once the keyring is open, it is saved.
    handler.keyringLocked = false;
    s.config.update((c) => ({ ...c, apiKey: 'sk-typed' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.get('api-key')).toBe('sk-typed');
    expect(get(keyringProblem)).toBeNull();
  });

  it('a key still in the plain file while the keyring is out of reach reaches the shell and stays in the file', async () => {
    handler.disk.set('.settings.dat', { 'api-key': 'sk-old-plain-key-1234', 'user-name': 'Ada' });
    handler.keyringLocked = true;
    const s = createConfigStore();
    await s.loadConfig();
    expect(handler.heldForRun.get('api-key')).toBe('sk-old-plain-key-1234');
    expect(s.getConfig().apiKey).toBe(STORED_KEY);
    expect(console.error).toHaveBeenCalledWith(
      'Key still in a plain file: the keyring is locked. Unlock it, then restart Ostrel.',
    );
    s.config.update((c) => ({ ...c, userName: 'Grace' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.disk.get('.settings.dat')).toMatchObject({ 'user-name': 'Grace', 'api-key': 'sk-old-plain-key-1234' });
    // A later start that reaches the keyring moves it.
    handler.keyringLocked = false;
    const next = createConfigStore();
    await next.loadConfig();
    expect(handler.secrets.get('api-key')).toBe('sk-old-plain-key-1234');
    expect(handler.disk.get('.settings.dat')).not.toHaveProperty('api-key');
  });
});

describe('a keyring out of reach at start', () => {
  const KEYS_NOT_READ = 'Saved keys not read: the keyring is locked. Unlock it, then restart Ostrel.';

  it.each([
    ['a first start, with no settings file', undefined, false],
    ['settings that record no saved key', { 'keys-in-keyring': [] }, false],
    ['settings that record a saved key', { 'keys-in-keyring': ['notion-key'] }, true],
    ['settings of an older version, which record none', { 'user-name': 'Ada' }, true],
    ['a damaged settings file, set aside', 'not json', true],
  ])('%s: told of missing keys only when some may be saved', async (_, file, told) => {
    if (typeof file === 'string') handler.damaged.set('.settings.dat', file);
    else if (file) handler.disk.set('.settings.dat', file);
    handler.keyringLocked = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = createConfigStore();
    await s.loadConfig();
    expect(s.getConfig()).toMatchObject({ loaded: true, apiKey: '', notionKey: '' });
    const errors = vi.mocked(console.error).mock.calls.map((c) => c.join(' '));
    if (told) {
      expect(errors).toContain(KEYS_NOT_READ);
      expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^Saved keys not read: credential store unavailable/));
    } else {
      expect(errors).toEqual([]);
      expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^No key was saved, so none is missing; .*locked/));
    }
  });

  it("the record follows the keyring: a stored key's name is added, a removed one dropped, and an unread keyring changes nothing", async () => {
    const recorded = () => handler.disk.get('.settings.dat')!['keys-in-keyring'];
    const s = createConfigStore();
    await s.loadConfig();
    s.config.update((c) => ({ ...c, notionKey: 'secret_n' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(recorded()).toEqual(['notion-key']);

    // A key the keyring refuses is not recorded.
    handler.keyringLocked = true;
    s.config.update((c) => ({ ...c, apiKey: 'sk-refused' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(recorded()).toEqual(['notion-key']);

    // Next start: the keyring cannot be read, and the record stays as it was.
    const next = createConfigStore();
    await next.loadConfig();
    next.config.update((c) => ({ ...c, userName: 'Ada' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.disk.get('.settings.dat')!['user-name']).toBe('Ada');
    expect(recorded()).toEqual(['notion-key']);

    handler.keyringLocked = false;
    const third = createConfigStore();
    await third.loadConfig();
    third.config.update((c) => ({ ...c, notionKey: '' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(handler.secrets.has('notion-key')).toBe(false);
    expect(recorded()).toEqual([]);
  });
});
