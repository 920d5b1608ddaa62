import { describe, expect, it, vi } from 'vitest';

const seen = vi.hoisted(() => ({ lengths: [] as number[] }));
vi.mock('highlight-words', async (original) => {
  const real = (await original<{ default: (o: { text: string }) => unknown }>()).default;
  return {
    default: (options: { text: string }) => {
      seen.lengths.push(options.text.length);
      return real(options);
    },
  };
});

import { processAndHighlight } from './highlight';

/** Pieces as [text, match] pairs. */
const pieces = (text: string, query: string, limit?: number) =>
  processAndHighlight(text, query, limit).map((c) => [c.text, c.match]);

const words = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `w${String(from + i).padStart(2, '0')}`).join(' ');

describe('processAndHighlight', () => {
  it.each([
    ['an empty query keeps the text whole', 'a b c', '', [['a b c', false]]],
    ['a query of spaces highlights nothing', 'a b c', '   ', [['a b c', false]]],
    ['a field without the query is one piece', 'nothing here', 'budget', [['nothing here', false]]],
    ['a field equal to the query is one match', 'Budget', 'budget', [['Budget', true]]],
    [
      'the query twice in a row gives two matches',
      'abAB',
      'ab',
      [
        ['ab', true],
        ['AB', true],
      ],
    ],
    [
      'the query is trimmed first',
      'the budget is',
      '  budget ',
      [
        ['the ', false],
        ['budget', true],
        [' is', false],
      ],
    ],
    [
      'a two-word query is one phrase: its second word alone is not highlighted',
      'only review here',
      'budget review',
      [['only review here', false]],
    ],
    [
      'a two-word query matches across case',
      'the Budget Review went well',
      'budget review',
      [
        ['the ', false],
        ['Budget Review', true],
        [' went well', false],
      ],
    ],
    [
      'a plus sign is literal',
      'xa+by aab',
      'a+b',
      [
        ['x', false],
        ['a+b', true],
        ['y aab', false],
      ],
    ],
    [
      'a dot is literal',
      'cxd c.d',
      'c.d',
      [
        ['cxd ', false],
        ['c.d', true],
      ],
    ],
    [
      'brackets are literal',
      'x [x] y',
      '[x]',
      [
        ['x ', false],
        ['[x]', true],
        [' y', false],
      ],
    ],
    [
      'a query written like a pattern literal stays text',
      'a /a/ b',
      '/a/',
      [
        ['a ', false],
        ['/a/', true],
        [' b', false],
      ],
    ],
    [
      'quotes around a word stay text',
      "say 'hi' hi",
      "'hi'",
      [
        ['say ', false],
        ["'hi'", true],
        [' hi', false],
      ],
    ],
    [
      'two hashes stay text',
      'item #1# of 1',
      '#1#',
      [
        ['item ', false],
        ['#1#', true],
        [' of 1', false],
      ],
    ],
    // Positions come from the text itself, never from a lower-cased copy
    // (where "İ" becomes two characters).
    [
      'a dotted capital I before the match',
      'İstanbul trip',
      'stanbul',
      [
        ['İ', false],
        ['stanbul', true],
        [' trip', false],
      ],
    ],
    [
      'dotted capitals before a later match',
      'İİ x İ',
      'x',
      [
        ['İİ ', false],
        ['x', true],
        [' İ', false],
      ],
    ],
    [
      'a query with a dotted capital I',
      'in İzmir and izmir',
      'İZMIR',
      [
        ['in ', false],
        ['İzmir', true],
        [' and izmir', false],
      ],
    ],
    [
      'a sharp s',
      'Die Straße und STRASSE',
      'straße',
      [
        ['Die ', false],
        ['Straße', true],
        [' und STRASSE', false],
      ],
    ],
  ])('%s', (_name, text, query, expected) => {
    expect(pieces(text, query)).toEqual(expected);
  });

  it.each([
    // The blank next to a match is an empty word of the piece.
    [
      'a first piece keeps "..." and its last 8 words',
      `${words(1, 12)} key`,
      [
        [`... ${words(6, 12)} `, false],
        ['key', true],
      ],
    ],
    [
      'a last piece keeps its first 8 words and "..."',
      `key ${words(1, 12)}`,
      [
        ['key', true],
        [` ${words(1, 7)} ...`, false],
      ],
    ],
    [
      'a piece of 8 words stays whole',
      `${words(1, 7)} key`,
      [
        [`${words(1, 7)} `, false],
        ['key', true],
      ],
    ],
    [
      'a middle piece of more than 16 words keeps 8 on each side',
      `key ${words(1, 20)} key`,
      [
        ['key', true],
        [` ${words(1, 7)} ... ${words(14, 20)} `, false],
        ['key', true],
      ],
    ],
    [
      'a middle piece of 16 words stays whole',
      `key ${words(1, 14)} key`,
      [
        ['key', true],
        [` ${words(1, 14)} `, false],
        ['key', true],
      ],
    ],
    ['a piece alone stays whole', words(1, 30), [[words(1, 30), false]]],
    [
      // The space next to the match is the empty eighth word on each side.
      '30 words with the 15th the query: 7 words on each side',
      `${words(1, 14)} key ${words(16, 30)}`,
      [
        [`... ${words(8, 14)} `, false],
        ['key', true],
        [` ${words(16, 22)} ...`, false],
      ],
    ],
  ])('clipping: %s', (_name, text, expected) => {
    expect(pieces(text, 'key')).toEqual(expected);
  });

  it('gives keys unique within the list and takes a missing text as empty', () => {
    const keys = processAndHighlight('a b a b a', 'a').map((c) => c.key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(pieces(undefined as unknown as string, 'a')).toEqual([['', false]]);
  });

  it('with a limit, gives the first pieces exactly as without, from a bounded part of a large field', () => {
    const unit = 'we went over the plan and the numbers again with everyone in the room today ';
    const text = unit.repeat(Math.ceil((5 * 1024 * 1024) / unit.length));
    const all = processAndHighlight(text, 'plan');
    expect(all.length).toBeGreaterThan(100_000);
    seen.lengths.length = 0;
    const first = processAndHighlight(text, 'plan', 100);
    expect(first).toEqual(all.slice(0, 100));
    // Only the text up to the piece after the last one kept went through the splitter.
    expect(seen.lengths).toEqual([unit.length * 50 + unit.indexOf('plan')]);
    // A limit beyond the pieces there are changes nothing.
    expect(processAndHighlight('a plan', 'plan', 100)).toEqual(processAndHighlight('a plan', 'plan'));
  });
});
