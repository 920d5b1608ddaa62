import type { FileInfo } from '@ostrel/common';
import type { IStore } from '../src/core/handler-types';
import type { MediaFile } from '../src/core/media-file';
import { NullHandler } from './null-handler';
import type { Transcript } from '../src/core/transcript';

// The keys the shell sends itself, which it holds for the run when the keyring cannot take them.
const SHELL_HELD = ['api-key', 'notion-key'];

/** Key-value files and a credential store in memory; `disk` holds what was saved. Other calls are refused. */
export class FakeHandler extends NullHandler {
  disk = new Map<string, Record<string, unknown>>();
  secrets = new Map<string, string>();
  keyringLocked = false;
  secretCalls: string[] = [];
  /** Last-modified times by path; a missing path has none. */
  modified = new Map<string, Date>();
  /** Every list handed to `saveTranscriptsLocal`, in its JSON form. */
  saved: Transcript[][] = [];
  saveFailure: Error | undefined;
  private open = new Map<string, MemoryStore>();

  /** Store files whose text the store refuses (not a JSON object); `setAsideDurableStore` moves them to `aside`. */
  damaged = new Map<string, string>();
  aside = new Map<string, string>();
  asideFailure: Error | undefined;

  async initialize() {}
  async loadDurableStore(name: string): Promise<IStore> {
    if (this.damaged.has(name)) throw new Error(`store file ${name} does not hold a JSON object`);
    let store = this.open.get(name);
    if (!store) {
      store = new MemoryStore(structuredClone(this.disk.get(name) ?? {}), (data) => this.disk.set(name, structuredClone(data)));
      this.open.set(name, store);
    }
    return store;
  }
  async setAsideDurableStore(name: string): Promise<string> {
    if (this.asideFailure) throw this.asideFailure;
    const text = this.damaged.get(name);
    if (text === undefined) throw new Error(`no store file ${name}`);
    const asideName = `${name}.2025-03-01T09-05-00-000Z.aside`;
    this.aside.set(asideName, text);
    this.damaged.delete(name);
    return asideName;
  }
  private guard(op: string) {
    this.secretCalls.push(op);
    if (this.keyringLocked) throw new Error('credential store unavailable: the login keyring is locked');
  }
  async getSecret(name: string) {
    this.guard(`get ${name}`);
    return this.secrets.get(name) ?? null;
  }
  async hasSecret(name: string) {
    this.guard(`has ${name}`);
    return Boolean(this.secrets.get(name));
  }
  /** Keys the shell sends itself, held for the run when the keyring cannot take them (null: cleared). */
  heldForRun = new Map<string, string | null>();
  private holdForRun(name: string, value: string | null, e: unknown): never {
    if (!SHELL_HELD.includes(name)) throw e;
    this.heldForRun.set(name, value);
    if (value === null) throw e;
    throw new Error(`${(e as Error).message}; the key is kept in memory for this run only`);
  }
  async setSecret(name: string, value: string) {
    try {
      this.guard(`set ${name}`);
    } catch (e) {
      this.holdForRun(name, value, e);
    }
    this.secrets.set(name, value);
    this.heldForRun.delete(name);
  }
  async deleteSecret(name: string) {
    try {
      this.guard(`delete ${name}`);
    } catch (e) {
      this.holdForRun(name, null, e);
    }
    this.secrets.delete(name);
    this.heldForRun.delete(name);
  }
  /**
   * What the shell admitted of the service address at start; undefined: the
   * settings file's address, as for a user who confirmed it.
   */
  admittedEndpoint: string | null | undefined = undefined;
  async getApiBaseUrl() {
    if (this.admittedEndpoint !== undefined) return this.admittedEndpoint;
    const setting = this.disk.get('.settings.dat')?.['api-endpoint'];
    return typeof setting === 'string' && setting !== '' ? setting : null;
  }
  async getWaveDir() {
    return '/cache/16-bit-wav/';
  }
  async getFileMetaData(_path: string): Promise<FileInfo | null> {
    return null;
  }
  async getFileLastModifiedDate(path: string) {
    return this.modified.get(path) ?? null;
  }
  saveTranscriptsLocal = async (list: Transcript[]) => {
    this.saved.push(JSON.parse(JSON.stringify(list)));
    if (this.saveFailure) throw this.saveFailure;
  };
  getTimestamp = async (_file: MediaFile): Promise<Date | null> => null;
}

class MemoryStore implements IStore {
  constructor(
    private data: Record<string, unknown>,
    private persist: (data: Record<string, unknown>) => void,
  ) {}
  async get<T>(key: string) {
    return this.data[key] as T | undefined;
  }
  async set(key: string, value: unknown) {
    this.data[key] = structuredClone(value);
  }
  async entries<T>() {
    return Object.entries(this.data) as [string, T][];
  }
  async delete(key: string) {
    const had = key in this.data;
    delete this.data[key];
    return had;
  }
  async save() {
    this.persist(this.data);
  }
}
