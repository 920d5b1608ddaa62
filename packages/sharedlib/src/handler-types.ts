import type { FileInfo, Goal } from '@ostrel/common';
import type { MediaFile } from './media-file';

/** Handle of one key-value store file; only `save` writes the file. */
export interface IStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  entries<T = unknown>(): Promise<[string, T][]>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

/**
 * The one seam through which shared logic reaches files, stores, the database,
 * companion programs and the credential store.
 */
export interface SharedLibHandler {
  initialize(): Promise<void>;
  loadDurableStore(fileName: string): Promise<IStore>;
  getSecret(name: string): Promise<string | null>;
  setSecret(name: string, value: string): Promise<void>;
  deleteSecret(name: string): Promise<void>;
  getWaveDir(): Promise<string>;
  getFileMetaData(path: string): Promise<FileInfo | null>;
  getFileLastModifiedDate(path: string): Promise<Date | null>;
  getTimestamp(file: MediaFile): Promise<Date | null>;
  // Filled in by the recorder adapter, transcript persistence and goals.
  getDuration?(file: MediaFile): Promise<number>;
  getAvailableDevicesMap?(): Promise<Record<string, number>>;
  create16bitWav?(file: MediaFile): Promise<void>;
  /** A base address for the chat service other than the fixed one, or null. */
  getChatBaseUrl?(): Promise<string | null>;
  getDatabaseModels?(): Promise<{ transcriptModel: unknown }>;
  loadFromDB?(force?: boolean): Promise<void>;
  saveTranscriptsLocal?(transcripts: unknown[]): Promise<void>;
  loadGoalsFromCache?(): Promise<void>;
  saveGoals?(goals: Goal[]): Promise<void>;
}
