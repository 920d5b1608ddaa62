// A platform that offers nothing: every call is refused with one text.
// Test platforms extend it and fill in what their test uses.
import type { SharedLibHandler } from '../src/core/handler-types';

export const NOT_OFFERED = 'Not offered by this test platform';

const refused = (): Promise<never> => Promise.reject(new Error(NOT_OFFERED));

// Every call of the platform, so a call added there must be listed here.
const CALLS: Record<keyof SharedLibHandler, true> = {
  initialize: true,
  loadDurableStore: true,
  setAsideDurableStore: true,
  getSecret: true,
  hasSecret: true,
  setSecret: true,
  deleteSecret: true,
  getWaveDir: true,
  getFileMetaData: true,
  getFileLastModifiedDate: true,
  getTimestamp: true,
  getDuration: true,
  getAvailableDevicesMap: true,
  create16bitWav: true,
  probeRecording: true,
  rebuildRecording: true,
  getRecordingsDir: true,
  startRecording: true,
  stopRecording: true,
  transcribe: true,
  speechModelFolders: true,
  getChatBaseUrl: true,
  getNotionBaseUrl: true,
  getApiBaseUrl: true,
  httpFetch: true,
  searchTranscripts: true,
  getDatabaseModels: true,
  loadFromDB: true,
  saveTranscriptsLocal: true,
  deleteTranscriptLocal: true,
  forgetTranscriptLocal: true,
  loadGoalsFromCache: true,
  saveGoals: true,
  getPlaybackUrl: true,
  confirm: true,
  message: true,
  openUrl: true,
  js2rs: true,
  listen: true,
};

// The interface gives the calls their types; the prototype refuses them all.
export interface NullHandler extends SharedLibHandler {}
export class NullHandler {}
for (const name of Object.keys(CALLS)) {
  Object.defineProperty(NullHandler.prototype, name, { value: refused, writable: true, configurable: true });
}

/** The null platform with some calls filled in. */
export function platformWith(calls: Partial<SharedLibHandler>): SharedLibHandler {
  return Object.assign(new NullHandler(), calls);
}
