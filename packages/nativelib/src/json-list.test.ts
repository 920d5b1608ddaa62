import { describe, expect, it } from 'vitest';
import { utf8Length } from '@ostrel/toolslib';
import { JsonListSplitter, ListTextError, opensList, type ListItem } from './json-list';

/** Every item of the text fed in parts of `size` characters. */
function split(text: string, size: number, keepBytes?: number): ListItem[] {
  const splitter = new JsonListSplitter(keepBytes);
  const items: ListItem[] = [];
  for (let i = 0; i < text.length; i += size) items.push(...splitter.push(text.slice(i, i + size)));
  splitter.end();
  return items;
}

const compact = (value: unknown) => JSON.stringify(value);

describe('a JSON list read in parts', () => {
  const records = [
    { id: 'a-1', name: 'Stand-up', lines: ['one, "two" ]', 'é €𝄞'], nested: { id: 'inner', name: 'not this' } },
    { name: 'no id', id: 7, more: [[1, 2], { x: '}' }] },
    'a plain string with \\"escapes\\" and [brackets]',
    42,
    null,
    { escaped: 'back\\slash', id: 'b\u00e9' },
  ];
  const text = ` [\n  ${records.map((r) => JSON.stringify(r, null, 2)).join(' ,\n  ')}\n] \n`;

  it.each([1, 2, 3, 7, 64, text.length])('gives each item whole however the parts fall (parts of %i)', (size) => {
    const items = split(text, size);
    expect(items.map((item) => JSON.parse(item.text!))).toEqual(records);
    expect(items.map((item) => item.bytes)).toEqual(records.map((r) => utf8Length(compact(r))));
    expect(items.map((item) => [item.id, item.name])).toEqual([
      ['a-1', 'Stand-up'],
      [undefined, 'no id'],
      [undefined, undefined],
      [undefined, undefined],
      [undefined, undefined],
      ['bé', undefined],
    ]);
  });

  it('reads an empty list, and says whether a text opens one', () => {
    expect(split(' [ ] ', 1)).toEqual([]);
    expect([opensList(' \n[1]'), opensList('{"list": []}'), opensList('')]).toEqual([true, false, false]);
  });

  it('lets go of an item past the limit but still names it and reads on', () => {
    const big = { id: 'big', name: 'Long one', lines: ['x'.repeat(500)] };
    const items = split(compact([{ id: 'small' }, big, { id: 'after' }]), 50, 100);
    expect(items[1]).toEqual({ bytes: utf8Length(compact(big)), id: 'big', name: 'Long one' });
    expect(items.map((item) => item.text === undefined)).toEqual([false, true, false]);
    expect(JSON.parse(items[2].text!)).toEqual({ id: 'after' });
  });

  it.each([
    ['a list cut short', '[{"id": "a"}, {"id": "b', true],
    ['a list that never closes', '[1, 2', true],
    ['nothing at all', '  ', true],
    ['text after the list', '[1] 2', false],
    ['an empty entry', '[1,, 2]', false],
    ['a trailing comma', '[1, ]', false],
    ['a brace that closes nothing', '[1}, 2]', false],
    ['an object instead of a list', '{"list": []}', false],
  ])('refuses %s', (_name, text, cutShort) => {
    let failure: unknown;
    try {
      split(text, 3);
    } catch (e) {
      failure = e;
    }
    expect(failure).toBeInstanceOf(ListTextError);
    expect((failure as ListTextError).cutShort).toBe(cutShort);
  });
});
