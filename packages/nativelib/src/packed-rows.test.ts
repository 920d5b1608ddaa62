import { describe, expect, it } from 'vitest';
import { packRows, unpackRows } from './packed-rows';

describe('packed rows', () => {
  it('cuts text out by UTF-16 length, as the shell writes it', () => {
    const packed =
      '"quoted" é😀' + 'x\u0000y' + 'a\uFFFDb' + '\n' +
      '{"cells":[12,null,[3.0],3,[2.5],0,3,{"blob":[1,2]},null],"columns":["a","b","c"]}';
    expect(unpackRows(packed)).toEqual([
      { a: '"quoted" é😀', b: null, c: 3 },
      { a: 'x\u0000y', b: 2.5, c: '' },
      { a: 'a\uFFFDb', b: [1, 2], c: null },
    ]);
  });

  it.each([
    ['no rows', []],
    ['JSON text that stays text', [{ id: 'a', json: '{"k":["\\n",1]}', n: 1.5 }]],
    ['long text', [{ t: 'line\n'.repeat(10000) }, { t: '' }]],
  ])('gives back what was packed: %s', (_name, rows) => {
    expect(unpackRows(packRows(rows))).toEqual(rows);
  });

  it('refuses an answer in another form', () => {
    expect(() => unpackRows('[{"a":1}]')).toThrow('unknown form');
    expect(unpackRows('line\nbreaks\n\n{"cells":[12],"columns":["t"]}')).toEqual([{ t: 'line\nbreaks\n' }]);
  });
});
