import { describe, expect, it } from 'vitest';
import { batchesOf } from './search-index';

describe('batchesOf', () => {
  it.each([
    ['nothing', [], []],
    ['runs up to the limit, in order', [3, 3, 3], [[3, 3], [3]]],
    ['an exact fit stays one run', [2, 4], [[2, 4]]],
    ['an item over the limit goes alone', [1, 10, 1], [[1], [10], [1]]],
    ['an item over the limit first', [10, 1, 5], [[10], [1, 5]]],
  ])('%s', (_name, sizes, expected) => {
    expect([...batchesOf(sizes, (n) => n, 6)]).toEqual(expected);
  });
});
