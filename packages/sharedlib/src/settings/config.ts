import { get, writable, type Readable, type Writable } from 'svelte/store';
import type { Config } from '@ostrel/common';
import { debounceAsync } from '@ostrel/toolslib';
import { getHandler } from '../core/handler';
import type { IStore } from '../core/handler-types';
import { errorText, isCredentialStoreUnavailable } from '../core/errors';
import { reportKeyringFailure } from '../core/keyring-failure';
import { noteKeysNotStored, noteKeysStored } from './keyring-status';
import { readSavedKeys, type SavedKeys } from './saved-keys';
import { storeLoadedDevices } from './devices';

const SETTINGS_FILE = '.settings.dat';
const SAVE_DELAY_MS = 1500;

// Chosen at build time; the sign-in hand-off only adopts this address.
export const DEFAULT_API_ENDPOINT: string =
  (import.meta as { env?: Record<string, string | undefined> }).env?.VITE_OSTREL_API_ENDPOINT ??
  'https://api.ostrel.app';

export const emptyConfig: Config = {
  apiEndpoint: '',
  apiKey: '',
  gptModel: '',
  notionKey: '',
  loaded: false,
  userName: '',
  notionDBId: '',
  enabledCalendars: [],
  preferredMicrophones: [],
  useDatabase: false,
  lastUsedDevice: '',
};

type FileMember = Exclude<keyof Config, 'apiKey' | 'notionKey' | 'loaded'>;

// Key in `.settings.dat`, member, default for a missing or empty value.
const FILE_MEMBERS: [key: string, member: FileMember, fallback: () => Config[FileMember]][] = [
  ['api-endpoint', 'apiEndpoint', () => DEFAULT_API_ENDPOINT],
  ['gpt-model', 'gptModel', () => 'gpt-3.5-turbo'],
  ['notion-db-id', 'notionDBId', () => ''],
  ['user-name', 'userName', () => 'You'],
  ['enabledCalendars', 'enabledCalendars', () => []],
  ['preferredMicrophones', 'preferredMicrophones', () => []],
  ['useDatabase', 'useDatabase', () => false],
  ['lastUsedDevice', 'lastUsedDevice', () => ''],
];

// The shell sends these keys itself and never gives them back; the page
// holds STORED_KEY in a key's place while one is stored.
const SECRET_MEMBERS: [name: string, member: 'apiKey' | 'notionKey'][] = [
  ['api-key', 'apiKey'],
  ['notion-key', 'notionKey'],
];

/** Stands in for a key the shell keeps; never written back as a key. */
export const STORED_KEY = '\u2022'.repeat(12);

/** A key as typed into its field: without the stand-in's dots, blanks and line breaks. */
export function typedKey(value: string): string {
  return value.replaceAll('\u2022', '').trim();
}

const isEmpty = (v: unknown) => v === undefined || v === null || v === '' || v === false;

// Ends the reason of a key the keyring could not take while the shell holds
// it for the rest of the run (and sends it all the same).
const KEPT_FOR_THE_RUN = 'the key is kept in memory for this run only';

/** The keyring refused a key the shell then kept for this run. */
const keptForTheRun = (e: unknown): boolean =>
  isCredentialStoreUnavailable(e) && errorText(e).endsWith(KEPT_FOR_THE_RUN);

/** A store that never reaches disk. */
function memoryStore(): IStore {
  const data = new Map<string, unknown>();
  return {
    get: async <T>(key: string) => data.get(key) as T | undefined,
    set: async (key, value) => void data.set(key, value),
    entries: async <T>() => [...data.entries()] as [string, T][],
    delete: async (key) => data.delete(key),
    save: async () => {},
  };
}

export interface ConfigStore {
  config: Writable<Config>;
  apiEndpointStore: Readable<string>;
  loadConfig(onDevices?: DevicesLoaded): Promise<void>;
  getConfig(): Config;
  getApiEndpoint(): string;
}

/** Called with the recorder's devices once they are known after `loadConfig`. */
export type DevicesLoaded = (devices: Record<string, number>, lastUsedDevice: string | null) => void;

/** The shell's answer for the service address: null (the built-in one) when it cannot be asked. */
async function admittedEndpoint(): Promise<string | null> {
  try {
    return await getHandler().getApiBaseUrl();
  } catch (e) {
    console.error('Could not ask the shell for the service address:', errorText(e));
    return null;
  }
}

export function createConfigStore(): ConfigStore {
  const config = writable<Config>({ ...emptyConfig });
  // The address requests go to. The page can write the setting, so it is the
  // one the shell admitted at start (a changed setting counts from the next
  // start, once the user has confirmed it there); only a switch back to the
  // built-in address, which is always admitted, counts at once.
  const inUse = writable(DEFAULT_API_ENDPOINT);
  let settingAtStart: string | null = null;
  config.subscribe((c) => {
    if (settingAtStart === null || !c.loaded || c.apiEndpoint === settingAtStart) return;
    if (c.apiEndpoint === '' || c.apiEndpoint === DEFAULT_API_ENDPOINT) inUse.set(DEFAULT_API_ENDPOINT);
  });
  const apiEndpointStore: Readable<string> = { subscribe: inUse.subscribe };
  // Secret values as last read or written (the stand-in for a key handed to
  // the shell); unchanged ones are never written, so a keyring that could
  // not be read keeps its entries.
  const knownSecrets = new Map<string, string>();
  // Keys an older version left in the plain file that the keyring could not
  // take at start: they stay there until the keyring holds a key of that name.
  const leftInPlainFile = new Set<string>();
  let savedKeys: SavedKeys | undefined;

  async function readSecret(file: IStore, name: string): Promise<{ value: string; migrated: boolean }> {
    const inFile = await file.get<string>(name);
    if (!isEmpty(inFile)) {
      // An older version kept the key in the plain file: move it once.
      try {
        await getHandler().setSecret(name, inFile as string);
        knownSecrets.set(name, STORED_KEY);
        savedKeys?.note(name, true);
        await file.delete(name);
        return { value: STORED_KEY, migrated: true };
      } catch (e) {
        if (!reportKeyringFailure('keyInPlainFile', e)) console.error(`Could not move ${name} to the credential store:`, e);
        leftInPlainFile.add(name);
        // The shell sends the key it now holds for the run; the page keeps only the stand-in.
        const value = keptForTheRun(e) ? STORED_KEY : '';
        knownSecrets.set(name, value);
        return { value, migrated: false };
      }
    }
    const value = (await getHandler().hasSecret(name)) ? STORED_KEY : '';
    knownSecrets.set(name, value);
    savedKeys?.note(name, value !== '');
    return { value, migrated: false };
  }

  // Set when the settings file could be neither read nor set aside: this run
  // keeps its settings in memory and leaves the file alone.
  let fileRefused = false;
  // Set when the file read is a fresh one in place of one that could not be read.
  let fileReplaced = false;

  /**
   * The settings file, or a fresh one when it cannot be read: the old one is
   * set aside whole under a time-stamped name first, and the user is told.
   */
  async function openSettingsFile(): Promise<IStore> {
    const handler = getHandler();
    try {
      return await handler.loadDurableStore(SETTINGS_FILE);
    } catch (e) {
      const reason = errorText(e);
      fileReplaced = true;
      try {
        const aside = await handler.setAsideDurableStore(SETTINGS_FILE);
        const fresh = await handler.loadDurableStore(SETTINGS_FILE);
        console.error(`Default settings in use: the damaged file was kept as ${aside}. It could not be read: ${reason}`);
        return fresh;
      } catch (asideFailure) {
        fileRefused = true;
        console.error(
          `Default settings in use and not saved: the settings file cannot be read (${reason}) ` +
            `nor set aside (${errorText(asideFailure)}), so it is left as it is`,
        );
        return memoryStore();
      }
    }
  }

  // One load at a time: a second one finishing later would overwrite edits made after the first.
  let loading: Promise<void> | undefined;
  function loadConfig(onDevices: DevicesLoaded = storeLoadedDevices): Promise<void> {
    loading ??= readConfig(onDevices).finally(() => (loading = undefined));
    return loading;
  }

  async function readConfig(onDevices: DevicesLoaded): Promise<void> {
    const file = await openSettingsFile();
    const fresh = !fileReplaced && (await file.entries()).length === 0;
    savedKeys = await readSavedKeys(file, SECRET_MEMBERS.map(([name]) => name), fresh);
    const next: Config = { ...emptyConfig };
    const target = next as unknown as Record<string, unknown>;
    for (const [key, member, fallback] of FILE_MEMBERS) {
      const value = await file.get(key);
      target[member] = isEmpty(value) ? fallback() : value;
    }
    let migrated = false;
    let unavailable: unknown;
    for (const [name, member] of SECRET_MEMBERS) {
      try {
        const read = await readSecret(file, name);
        next[member] = read.value;
        migrated ||= read.migrated;
      } catch (e) {
        if (!isCredentialStoreUnavailable(e)) throw e;
        next[member] = '';
        knownSecrets.set(name, '');
        unavailable ??= e;
      }
    }
    if (migrated) await file.save();
    next.loaded = true;
    inUse.set((await admittedEndpoint()) ?? DEFAULT_API_ENDPOINT);
    settingAtStart = next.apiEndpoint;
    config.set(next);
    if (unavailable !== undefined) {
      // Only a user who saved a key misses one.
      if (savedKeys.mayHoldAny()) reportKeyringFailure('keysNotRead', unavailable);
      else console.warn(`No key was saved, so none is missing; the keyring cannot be reached: ${errorText(unavailable)}`);
    }
    const handler = getHandler();
    if (handler.getAvailableDevicesMap) {
      handler
        .getAvailableDevicesMap()
        .then((devices) => {
          const last = next.lastUsedDevice;
          onDevices(devices, last !== '' && Object.hasOwn(devices, last) ? last : null);
        })
        // A background fill: the device dialog lists them again and says when
        // there are none, so a start without a sound server is no error.
        .catch((e) => console.warn('Could not list recording devices:', e instanceof Error ? e.message : e));
    }
    console.log('Loaded config');
  }

  async function saveConfig(value: Config): Promise<void> {
    if (!value.loaded || fileRefused) return;
    const file = await getHandler().loadDurableStore(SETTINGS_FILE);
    for (const [key, member] of FILE_MEMBERS) {
      await file.set(key, member === 'lastUsedDevice' ? value.lastUsedDevice || '' : value[member]);
    }
    await savedKeys?.record(file);
    await file.save();
    let leftInFile = false;
    const handed: [member: 'apiKey' | 'notionKey', key: string][] = [];
    for (const [name, member] of SECRET_MEMBERS) {
      const secret = value[member] ?? '';
      if (knownSecrets.get(name) !== secret && secret !== STORED_KEY) {
        try {
          if (secret === '') await getHandler().deleteSecret(name);
          else await getHandler().setSecret(name, secret);
          savedKeys?.note(name, secret !== '');
          leftInPlainFile.delete(name);
          noteKeysStored();
        } catch (e) {
          if (!isCredentialStoreUnavailable(e)) throw e;
          // The pane says why; the shell uses the key (or its absence) for the run.
          noteKeysNotStored(e);
          reportKeyringFailure(secret === '' ? 'keyNotRemoved' : 'keyNotSaved', e);
          // A key the shell did not keep stays in the store, to be tried again.
          if (secret !== '' && !keptForTheRun(e)) continue;
        }
        knownSecrets.set(name, secret === '' ? '' : STORED_KEY);
        if (secret !== '') handed.push([member, secret]);
      }
      // Left behind by a migration that could not reach the keyring.
      if (!leftInPlainFile.has(name) && (await file.get(name)) !== undefined)
        leftInFile = (await file.delete(name)) || leftInFile;
    }
    if ((await savedKeys?.record(file)) || leftInFile) await file.save();
    // The page keeps no key it handed over, only the stand-in; a key typed since stays to be saved next.
    if (handed.length > 0) {
      config.update((c) => {
        const next = { ...c };
        for (const [member, key] of handed) if (next[member] === key) next[member] = STORED_KEY;
        return next;
      });
    }
  }

  const saveLater = debounceAsync(saveConfig, 'config.subscribe', SAVE_DELAY_MS);
  config.subscribe((value) => {
    saveLater(value).catch((e) => console.error('Failed to save settings:', e));
  });

  return {
    config,
    apiEndpointStore,
    loadConfig,
    getConfig: () => get(config),
    getApiEndpoint: () => get(apiEndpointStore),
  };
}

const configStore = createConfigStore();
export const { config, apiEndpointStore, loadConfig, getConfig, getApiEndpoint } = configStore;
