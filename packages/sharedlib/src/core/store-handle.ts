import { derived, get, writable, type Readable, type Writable } from 'svelte/store';
import type { DataModel, StatusEnum } from '@ostrel/common';
import { maskSecret } from '@ostrel/toolslib';
import { getHandler } from './handler';
import type { IStore } from './handler-types';
import { CredentialStoreUnavailableError, isCredentialStoreUnavailable, isRequestError } from './errors';
import { reportKeyringFailure } from './keyring-failure';

export const DEFAULT_UPDATE_TIMEOUT_MS = 300_000;
export const DEFAULT_RETRY_TIMEOUT_MS = 30_000;
const DEFERRED_WRITE_MS = 1500;
const ENVELOPE_KEYS = ['item', 'lastUpdated', 'nextUpdate', 'status'] as const;

export interface TimingOptions {
  updateTimeout?: number;
  retryTimeout?: number;
}

export type FetchItem<T> = () => Promise<{ item: Partial<T>; nextUpdate?: number | null } | undefined | null>;

export interface StoreHandle<T extends object> {
  store: Writable<DataModel<T>>;
  itemStore: Readable<T>;
  setItem(partial: Partial<T>, writeNow?: boolean, status?: StatusEnum): Promise<void>;
  resetItem(): Promise<void>;
  loadStoredItem(force?: boolean): Promise<void>;
  scheduleUpdate(ms: number): Promise<void>;
  updateItem(): Promise<void>;
  updateOutdatedItem(): Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const isEmptySecret = (v: unknown) => v === undefined || v === null || v === '';

/**
 * A store whose envelope is mirrored into a key-value file and, when a fetch
 * function is given, refreshed from the maker's service on request.
 * Secret fields live in the credential store; the file holds empty texts.
 */
export function createStoreHandle<T extends object>(
  fileName: string,
  emptyItem: T,
  timing?: TimingOptions | null,
  fetchItem?: FetchItem<T> | null,
  onFetchError?: ((message: string) => void) | null,
  secretFields: readonly (keyof T & string)[] = [],
): StoreHandle<T> {
  const updateTimeout = timing?.updateTimeout ?? DEFAULT_UPDATE_TIMEOUT_MS;
  const retryTimeout = timing?.retryTimeout ?? DEFAULT_RETRY_TIMEOUT_MS;
  const emptyKeys = Object.keys(emptyItem) as (keyof T & string)[];

  const startValue = (): DataModel<T> => ({
    item: { ...emptyItem },
    lastUpdated: null,
    nextUpdate: null,
    status: 'init',
  });
  const store = writable<DataModel<T>>(startValue());
  const itemStore = derived(store, (m) => m.item);

  // Secret values as last read from or written to the credential store. A
  // write only touches entries whose value changed since, so a keyring that
  // could not be read is never overwritten with the empty text.
  const knownSecrets = new Map<string, string | undefined>();

  const masked = (m: DataModel<T>) => {
    const item: Record<string, unknown> = { ...(m.item as Record<string, unknown>) };
    for (const field of secretFields) item[field] = maskSecret(item[field] as string);
    return { ...m, item };
  };

  async function openFile(): Promise<IStore> {
    console.log('- Getting durable store for ' + fileName);
    return getHandler().loadDurableStore(fileName);
  }

  async function syncSecret(field: string, value: string): Promise<void> {
    if (knownSecrets.get(field) === value) return;
    const handler = getHandler();
    if (value === '') await handler.deleteSecret(field);
    else await handler.setSecret(field, value);
    knownSecrets.set(field, value);
  }

  async function persist(): Promise<void> {
    const file = await getHandler().loadDurableStore(fileName);
    if (!file) throw new Error('Could not find writable store for persistStore: ' + fileName);
    const envelope = get(store);
    const item: Record<string, unknown> = {};
    for (const key of emptyKeys) {
      const own = (envelope.item as Record<string, unknown>)[key];
      item[key] = own === undefined ? emptyItem[key] : own;
    }
    for (const field of secretFields) {
      await syncSecret(field, (item[field] as string | null) ?? '');
      item[field] = '';
    }
    for (const [key] of await file.entries()) {
      if (!(ENVELOPE_KEYS as readonly string[]).includes(key)) await file.delete(key);
    }
    await file.set('item', item);
    await file.set('lastUpdated', envelope.lastUpdated);
    await file.set('nextUpdate', envelope.nextUpdate);
    await file.set('status', envelope.status);
    await file.save();
    console.log(`Persisted ${fileName}:`, masked(envelope));
  }

  async function setItem(partial: Partial<T>, writeNow = false, status?: StatusEnum): Promise<void> {
    store.update((m) => ({ ...m, item: { ...m.item, ...partial }, status: status ?? m.status }));
    if (!writeNow) await sleep(DEFERRED_WRITE_MS);
    await persist();
  }

  async function resetItem(): Promise<void> {
    store.set(startValue());
    for (const field of secretFields) knownSecrets.delete(field);
    await persist();
  }

  async function loadSecretFields(file: IStore, fileItem: Record<string, unknown>, item: Record<string, unknown>) {
    let unavailable: unknown;
    const rewritten = { ...fileItem };
    for (const field of secretFields) {
      const stored = fileItem[field];
      if (!isEmptySecret(stored)) {
        // A secret still in the plain file moves to the credential store once.
        item[field] = stored;
        try {
          await getHandler().setSecret(field, stored as string);
          knownSecrets.set(field, stored as string);
          rewritten[field] = '';
          await file.set('item', rewritten);
          await file.save();
        } catch (e) {
          knownSecrets.delete(field);
          if (!reportKeyringFailure('keyInPlainFile', e))
            console.error(`Could not move ${field} of ${fileName} to the credential store:`, e);
        }
        continue;
      }
      try {
        const value = (await getHandler().getSecret(field)) ?? '';
        item[field] = value;
        knownSecrets.set(field, value);
      } catch (e) {
        item[field] = '';
        knownSecrets.set(field, '');
        unavailable ??= e;
      }
    }
    return unavailable;
  }

  const holdsMoreThanSecrets = (fileItem: Record<string, unknown>) =>
    emptyKeys.some((key) => !secretFields.includes(key) && !isEmptySecret(fileItem[key]));

  async function loadStoredItem(force = false): Promise<void> {
    if (get(store).status !== 'init' && !force) return;
    const file = await openFile();
    const next: DataModel<T> = { ...get(store) };
    let fileItem: Record<string, unknown> = {};
    for (const [key, value] of await file.entries()) {
      if (key === 'item') {
        fileItem = (value ?? {}) as Record<string, unknown>;
        next.item = { ...emptyItem, ...fileItem };
      } else {
        (next as unknown as Record<string, unknown>)[key] = value;
      }
    }
    next.status = 'loaded';
    const secretFailure = await loadSecretFields(file, fileItem, next.item as Record<string, unknown>);
    store.set(next);
    console.log('Loaded item from ' + fileName, masked(next));
    if (secretFailure !== undefined) {
      const detail = secretFailure instanceof Error ? secretFailure.message : String(secretFailure);
      if (!isCredentialStoreUnavailable(secretFailure)) throw secretFailure;
      // A secret is only ever stored with the record it belongs to: a file
      // holding nothing else never had one, so nothing is missing.
      if (holdsMoreThanSecrets(fileItem)) throw new CredentialStoreUnavailableError(detail);
      console.warn(`${fileName} holds no secret; the keyring cannot be reached: ${detail}`);
    }
    if (fetchItem) await updateOutdatedItem();
  }

  async function scheduleUpdate(ms: number): Promise<void> {
    store.update((m) => ({ ...m, nextUpdate: Date.now() + ms, status: 'loaded' }));
    await persist();
  }

  async function updateItem(): Promise<void> {
    if (!fetchItem) throw new Error('Update Item called when fetchItem is not defined');
    console.log(`[${fileName}] Updating item...`);
    const previousStatus = get(store).status;
    store.update((m) => ({ ...m, status: 'loading' }));
    let fetched: Awaited<ReturnType<FetchItem<T>>>;
    try {
      fetched = await fetchItem();
    } catch (e) {
      if (isRequestError(e)) {
        if (onFetchError) onFetchError(e.message);
        else console.error(`Request to ${e.url} failed:`, e.message);
      } else {
        console.error('Unknown error fetching item:', e);
      }
      store.update((m) => ({ ...m, nextUpdate: Date.now() + retryTimeout, status: 'error' }));
      return;
    }
    if (!fetched) {
      console.log(`[${fileName}] Got undefined for fetchItem`);
      store.update((m) => ({ ...m, status: previousStatus }));
      return;
    }
    const now = Date.now();
    store.update((m) => ({
      item: { ...m.item, ...fetched.item },
      lastUpdated: now,
      nextUpdate: now + updateTimeout,
      status: 'loaded',
    }));
    await persist();
    console.log(`[${fileName}] Item successfully fetched, updated, and persisted.`);
  }

  async function updateOutdatedItem(): Promise<void> {
    const m = get(store);
    const due = m.lastUpdated === null || m.nextUpdate === null || Date.now() >= m.nextUpdate;
    if (m.status === 'loaded' && due) {
      console.log('Updating outdated item');
      await updateItem();
    } else {
      console.log('Item is up-to-date or not ready for update.');
    }
  }

  return { store, itemStore, setItem, resetItem, loadStoredItem, scheduleUpdate, updateItem, updateOutdatedItem };
}
