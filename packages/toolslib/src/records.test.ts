import { expect, it } from 'vitest';
import { recordEntries, recordKeys } from './records';

it('gives own keys and entries in the record order', () => {
  const proto = { inherited: 1 };
  const record = Object.assign(Object.create(proto), { b: 2, a: 1 });
  expect(recordKeys(record)).toEqual(['b', 'a']);
  expect(recordEntries(record)).toEqual([
    ['b', 2],
    ['a', 1],
  ]);
});
