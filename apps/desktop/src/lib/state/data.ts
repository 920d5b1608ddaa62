// The data layer as the frame sees it. STAND-INS: the transcript store, the
// sidebar store and the account actions are being written elsewhere; until
// they land these small in-memory versions carry their names and shapes.
// Replace this file's body with re-exports once they are in the packages.
import { derived, get, writable, type Readable } from 'svelte/store';
import type { Minutes, Sidebar } from '@ostrel/common';
import { invoke } from '@ostrel/nativelib';
import {
  DEFAULT_API_ENDPOINT,
  MediaFile,
  createStoreHandle,
  getApiEndpoint,
  loadConfig,
  loadStoredUser,
  resetUser,
  setViewer,
} from '@ostrel/sharedlib';

export interface Transcript {
  id: string;
  file: MediaFile;
  name: string;
  status: string;
  rawOutput: string[];
  editedOutput: string[];
  fileExists: boolean;
  meeting?: { date: Date | string | null; attendees: string[]; recording: string; minutes: Minutes | null };
}

interface Transcripts {
  list: Map<string, Transcript>;
}

const store = writable<Transcripts>({ list: new Map() });

export const transcripts = {
  subscribe: store.subscribe,
  /** Adds a transcript for the file unless one exists. */
  createFromFile(file: MediaFile): void {
    store.update((t) => {
      if (!t.list.has(file.path)) {
        t.list.set(file.path, {
          id: crypto.randomUUID(),
          file,
          name: file.name,
          status: 'empty',
          rawOutput: [],
          editedOutput: [],
          fileExists: false,
          meeting: { date: new Date(), attendees: ['You'], recording: file.path, minutes: null },
        });
      }
      return t;
    });
  },
  getTranscript(file: MediaFile): Transcript | undefined {
    return get(store).list.get(file.path);
  },
};

export const recordedTranscripts: Readable<[string, Transcript][]> = derived(store, (t) =>
  [...t.list.entries()].reverse(),
);

const sidebarHandle = createStoreHandle<Sidebar>('.sidebar.dat', { nodes: [] });
export const sidebarStore: Readable<Sidebar> = sidebarHandle.itemStore;
export const loadStoredSidebar = () => sidebarHandle.loadStoredItem();
export async function updateSidebar(): Promise<void> {}

export function signOut(): void {
  resetUser().catch((e) => console.error(e));
  sidebarHandle.resetItem().catch((e) => console.error(e));
  setViewer({ activeType: 'home' });
}

export function getExternalOstrelLink(): string {
  const endpoint = getApiEndpoint() || DEFAULT_API_ENDPOINT;
  return `${endpoint}/account/signin?callbackUrl=${encodeURIComponent(endpoint + '/protected')}`;
}

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url });
}

/** The stored user, the settings and the stored tree; the service is not asked. */
export async function loadLayout(): Promise<void> {
  await loadStoredUser();
  await loadConfig();
  await loadStoredSidebar();
}
export function continueSignIn(_urls: string[]): void {}
