import { describe, expect, it } from 'vitest';
import { textPieces, utf8Length } from './text-size';

describe('text sizes', () => {
  it.each([
    ['', 0],
    ['plain', 5],
    ['café', 5],
    ['€', 3],
    ['𝄞', 4],
    ['\ud834', 3],
    ['a\udd1eb', 5],
  ])('%j takes %i UTF-8 bytes, as the encoder makes it', (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(new TextEncoder().encode(text).length).toBe(bytes);
  });

  it.each([
    ['abcdef', 4, ['abcd', 'ef']],
    ['é€𝄞x', 4, ['é', '€', '𝄞', 'x']],
    ['é€𝄞x', 6, ['é€', '𝄞x']],
    ['𝄞𝄞', 5, ['𝄞', '𝄞']],
    ['€', 1, ['€']],
    ['', 4, ['']],
  ])('%j in pieces of %i bytes: %j', (text, max, pieces) => {
    expect(textPieces(text, max)).toEqual(pieces);
    expect(textPieces(text, max).join('')).toBe(text);
  });
});

describe('text sizes of a stretch', () => {
  it('counts only the characters from `from` up to `to`, a pair cut at `to` as what it leaves', () => {
    const text = 'ab€𝄞cé';
    expect([utf8Length(text, 2, 3), utf8Length(text, 3, 5), utf8Length(text, 5), utf8Length(text, 0, 4)]).toEqual([
      3, 4, 3, 8,
    ]);
  });
});
