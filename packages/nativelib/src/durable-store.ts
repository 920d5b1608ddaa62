import type { IStore } from '@ostrel/sharedlib';
import { storeService } from './services';

/** A key-value file of the shell's store service; changes reach disk only on `save`. */
export class DurableStore implements IStore {
  constructor(private readonly fileName: string) {}

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const value = await storeService.get(this.fileName, key);
    return value === null ? undefined : (value as T);
  }

  async set(key: string, value: unknown): Promise<void> {
    await storeService.set(this.fileName, key, value);
  }

  async entries<T = unknown>(): Promise<[string, T][]> {
    return (await storeService.entries(this.fileName)) as [string, T][];
  }

  async delete(key: string): Promise<boolean> {
    return storeService.delete(this.fileName, key);
  }

  async save(): Promise<void> {
    await storeService.save(this.fileName);
  }
}
