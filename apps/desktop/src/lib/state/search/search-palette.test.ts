import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { DisplayedSearchResult, Transcript } from '@ostrel/sharedlib';
import { createSearchPalette, SEARCH_DELAY_MS } from './search-palette';

const hit = (id: string) => ({ id, name: id }) as DisplayedSearchResult;

/** A search whose answers the test gives, one per call. */
function palette() {
  const calls: { text: string; answer: (hits: DisplayedSearchResult[]) => void; fail: (e: Error) => void }[] = [];
  const stored = new Map<string, Transcript>([['/rec/a.mp3', { id: 'a' } as Transcript]]);
  const deps = {
    search: vi.fn(
      (text: string) => new Promise<DisplayedSearchResult[]>((answer, fail) => void calls.push({ text, answer, fail })),
    ),
    findTranscript: (id: string) => stored.get(id),
    openTranscript: vi.fn(),
    close: vi.fn(),
  };
  const p = createSearchPalette(deps);
  return { p, deps, calls, hits: () => get(p.hits).map((h) => h.id), query: () => get(p.query) };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('search palette', () => {
  it('sends one search per burst of typing, 100 ms after the last change, with the text as typed', async () => {
    const { p, deps } = palette();
    for (const text of ['b', 'bu', 'bud ']) {
      p.setQuery(text);
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1);
    }
    expect(deps.search).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.search.mock.calls).toEqual([['bud ']]);
  });

  it('an empty query clears the list at once and cancels the pending search', async () => {
    const t = palette();
    t.p.setQuery('a');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[0].answer([hit('/rec/a.mp3')]);
    await flush();
    expect(t.hits()).toEqual(['/rec/a.mp3']);
    t.p.setQuery('ab');
    t.p.setQuery('');
    expect(t.hits()).toEqual([]);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 3);
    expect(t.deps.search).toHaveBeenCalledTimes(1);
  });

  it('drops answers for a text that is no longer the query; keeps the shown hits until the new answer', async () => {
    const t = palette();
    t.p.setQuery('a');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.p.setQuery('ab');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[1].answer([hit('/rec/ab.mp3')]);
    await flush();
    t.calls[0].answer([hit('/rec/a.mp3')]);
    await flush();
    expect(t.hits()).toEqual(['/rec/ab.mp3']);

    // Deleting everything while a search runs: its answer does not bring hits back.
    t.p.setQuery('abc');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(t.hits()).toEqual(['/rec/ab.mp3']);
    t.p.setQuery('');
    t.calls[2].answer([hit('/rec/abc.mp3')]);
    await flush();
    expect(t.hits()).toEqual([]);
  });

  it('a failed search keeps the list', async () => {
    const t = palette();
    t.p.setQuery('a');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[0].answer([hit('/rec/a.mp3')]);
    await flush();
    t.p.setQuery('ab');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[1].fail(new Error('Index is busy'));
    await flush();
    expect(t.hits()).toEqual(['/rec/a.mp3']);
    expect(t.query()).toBe('ab');
  });

  it('opens a hit that is in the store, then closes and clears; an unknown id does nothing', async () => {
    const t = palette();
    t.p.setQuery('a');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[0].answer([hit('/rec/gone.mp3'), hit('/rec/a.mp3')]);
    await flush();

    expect(t.p.openHit('/rec/gone.mp3')).toBe(false);
    expect(t.deps.openTranscript).not.toHaveBeenCalled();
    expect(t.deps.close).not.toHaveBeenCalled();
    expect(t.hits()).toHaveLength(2);

    expect(t.p.openHit('/rec/a.mp3')).toBe(true);
    expect(t.deps.openTranscript).toHaveBeenCalledWith({ id: 'a' });
    expect(t.deps.close).toHaveBeenCalledTimes(1);
    expect([t.query(), t.hits()]).toEqual(['', []]);
  });

  it('a click outside only closes; Escape closes and clears', async () => {
    const t = palette();
    t.p.setQuery('a');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    t.calls[0].answer([hit('/rec/a.mp3')]);
    await flush();
    t.p.hide();
    expect([t.query(), t.hits()]).toEqual(['a', ['/rec/a.mp3']]);
    t.p.dismiss();
    expect([t.query(), t.hits()]).toEqual(['', []]);
    expect(t.deps.close).toHaveBeenCalledTimes(2);
  });
});
