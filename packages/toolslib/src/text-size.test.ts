import { describe, expect, it } from 'vitest';
import { textPieces, utf8Length, withQuotedName } from './text-size';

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

describe('a quoted name in a line of at most so many characters', () => {
  const before = 'Could not open ';
  const after = ': it was moved or deleted, drop it again';
  it.each([
    ['a short name, whole', 'Team sync.mp3', 100, 'Could not open "Team sync.mp3": it was moved or deleted, drop it again'],
    ['a long name, cut with an ellipsis', 'x'.repeat(80), 100, `${before}"${'x'.repeat(42)}…"${after}`],
    ['never half of a pair', 'ab' + '𝄞'.repeat(60), 69, `${before}"ab𝄞𝄞𝄞𝄞…"${after}`],
    ['no room: the name keeps 8 characters', 'Quarterly review.mp3', 20, `${before}"Quarter…"${after}`],
  ])('%s', (_, name, limit, line) => {
    expect(withQuotedName(before, name, after, limit)).toBe(line);
  });

  it('keeps the words after the name within the limit', () => {
    const line = withQuotedName(before, 'n'.repeat(500), after);
    expect(line).toHaveLength(100);
    expect(line.endsWith(after)).toBe(true);
  });
});
