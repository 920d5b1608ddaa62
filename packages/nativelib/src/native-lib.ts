import type { FileInfo } from '@ostrel/common';
import type { IStore, MediaFile, SharedLibHandler } from '@ostrel/sharedlib';
import { isNativeShell } from './bridge';
import { DurableStore } from './durable-store';
import { getWaveDir } from './directories';
import { getFileLastModifiedDate, getFileMetaData, getTimestamp } from './files';
import { create16bitWav, getAvailableDevicesMap, getDuration } from './recorder';
import { endpointsService, secretsService, storeService } from './services';

const NOT_INITIALIZED = 'BrowserLib has not been initialized. Call initialize() first.';

/** The platform handler of the desktop shell. */
export class NativeLib implements SharedLibHandler {
  private initialized = false;
  // Opening a file that is already open gives the same store.
  private readonly openStores = new Map<string, Promise<IStore>>();

  async initialize(): Promise<void> {
    const page = globalThis.window as (Window & typeof globalThis) | undefined;
    if (!page || !page.localStorage || !isNativeShell()) {
      throw new Error('Browser environment or localStorage not available.');
    }
    console.log('NativeLib initialized.');
    this.initialized = true;
  }

  private requireInitialized(): void {
    if (!this.initialized) throw new Error(NOT_INITIALIZED);
  }

  async loadDurableStore(fileName: string): Promise<IStore> {
    this.requireInitialized();
    console.log('Getting durable store from nativelib: ' + fileName);
    let opened = this.openStores.get(fileName);
    if (!opened) {
      opened = storeService.load(fileName).then(() => new DurableStore(fileName));
      this.openStores.set(fileName, opened);
      opened.catch(() => this.openStores.delete(fileName));
    }
    return opened;
  }

  async getSecret(name: string): Promise<string | null> {
    this.requireInitialized();
    return (await secretsService.get(name)) ?? null;
  }

  async setSecret(name: string, value: string): Promise<void> {
    this.requireInitialized();
    await secretsService.set(name, value);
  }

  async deleteSecret(name: string): Promise<void> {
    this.requireInitialized();
    await secretsService.delete(name);
  }

  getWaveDir(): Promise<string> {
    return getWaveDir();
  }

  getFileMetaData(path: string): Promise<FileInfo | null> {
    return getFileMetaData(path);
  }

  getFileLastModifiedDate(path: string): Promise<Date | null> {
    return getFileLastModifiedDate(path);
  }

  getTimestamp(file: MediaFile): Promise<Date | null> {
    return getTimestamp(file);
  }

  getAvailableDevicesMap(): Promise<Record<string, number>> {
    return getAvailableDevicesMap();
  }

  getDuration(file: MediaFile): Promise<number> {
    return getDuration(file);
  }

  create16bitWav(file: MediaFile): Promise<void> {
    return create16bitWav(file);
  }

  private chatBase: Promise<string | null> | undefined;

  /** The chat service's base address when the shell names one (test runs only), else null. */
  getChatBaseUrl(): Promise<string | null> {
    this.chatBase ??= endpointsService.baseUrl('chat').catch((e) => {
      console.error('Could not ask the shell for the chat address:', e);
      return null;
    });
    return this.chatBase;
  }
}
