// A re-index sends the store in runs of a few MB: one call with every
// transcript would be one message of many MB, which the native side reads
// whole before it can answer anything else. Runs are cut as they are taken,
// so the page builds one run's documents at a time.

/** What one run carries at most, in characters of its documents' JSON text. */
export const REINDEX_BATCH_CHARS = 4 << 20;

/**
 * The items in their order, cut into runs whose sizes add up to at most
 * `limit`; an item larger than that goes alone.
 */
export function* batchesOf<T>(
  items: Iterable<T>,
  size: (item: T) => number,
  limit = REINDEX_BATCH_CHARS,
): Generator<T[]> {
  let current: T[] = [];
  let used = 0;
  for (const item of items) {
    const n = size(item);
    if (current.length > 0 && used + n > limit) {
      yield current;
      current = [];
      used = 0;
    }
    current.push(item);
    used += n;
  }
  if (current.length > 0) yield current;
}
