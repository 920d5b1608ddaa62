import type { IStore } from '@ostrel/sharedlib';
import { storeService, type StoreRid } from './services';

/** A key-value file of the shell's store service; changes reach disk only on `save`. */
export class DurableStore implements IStore {
  constructor(private readonly rid: StoreRid) {}

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, exists] = await storeService.get(this.rid, key);
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await storeService.set(this.rid, key, value);
  }

  async entries<T = unknown>(): Promise<[string, T][]> {
    return (await storeService.entries(this.rid)) as [string, T][];
  }

  async delete(key: string): Promise<boolean> {
    return storeService.delete(this.rid, key);
  }

  async save(): Promise<void> {
    await storeService.save(this.rid);
  }
}
