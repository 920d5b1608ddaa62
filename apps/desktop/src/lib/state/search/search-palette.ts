// The search palette's state: the query as typed and the hits that belong
// to it. A search runs 100 ms after the last change of the text; an answer
// for a text that is no longer the query is dropped, and a failed search
// leaves the list as it was.
import { get, writable, type Readable } from 'svelte/store';
import { errorText, type DisplayedSearchResult, type Transcript } from '@ostrel/sharedlib';

export const SEARCH_DELAY_MS = 100;

export interface SearchPaletteDeps {
  search(queryStr: string): Promise<DisplayedSearchResult[]>;
  /** The transcript store's entry for a hit's id (a recording's path). */
  findTranscript(id: string): Transcript | undefined;
  /** Makes the transcript the open one and has the meeting chart load it. */
  openTranscript(transcript: Transcript): void;
  /** Hides the palette. */
  close(): void;
}

export interface SearchPalette {
  query: Readable<string>;
  hits: Readable<DisplayedSearchResult[]>;
  setQuery(text: string): void;
  /** Opens a hit's meeting; false (and nothing happens) when its recording is not in the store. */
  openHit(id: string): boolean;
  /** Escape: closes and clears the query and its hits. */
  dismiss(): void;
  /** A click outside: closes, keeping the query and its hits. */
  hide(): void;
}

export function createSearchPalette(deps: SearchPaletteDeps, initialQuery = ''): SearchPalette {
  const query = writable(initialQuery);
  const hits = writable<DisplayedSearchResult[]>([]);
  let pending: ReturnType<typeof setTimeout> | undefined;

  async function run(text: string): Promise<void> {
    let found: DisplayedSearchResult[];
    try {
      found = await deps.search(text);
    } catch (e) {
      // Not an error for the user: the list stays as it was.
      console.warn('Search failed:', errorText(e));
      return;
    }
    if (get(query) === text) hits.set(found);
  }

  function setQuery(text: string): void {
    query.set(text);
    clearTimeout(pending);
    pending = undefined;
    if (text === '') {
      hits.set([]);
      return;
    }
    pending = setTimeout(() => {
      pending = undefined;
      void run(text);
    }, SEARCH_DELAY_MS);
  }

  if (initialQuery !== '') setQuery(initialQuery);

  return {
    query,
    hits,
    setQuery,
    openHit(id) {
      const transcript = deps.findTranscript(id);
      if (!transcript) return false;
      deps.openTranscript(transcript);
      deps.close();
      setQuery('');
      return true;
    },
    dismiss() {
      deps.close();
      setQuery('');
    },
    hide() {
      deps.close();
    },
  };
}
