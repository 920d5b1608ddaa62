// Sizes of text as it crosses to the native side and lands on disk: UTF-8
// bytes, which a JavaScript string's length does not give.

// Runs of characters beyond ASCII; text is mostly ASCII, and a search skips
// the rest far faster than a loop over every character.
const BEYOND_ASCII = /[^\x00-\x7f]+/g;

/** The UTF-8 length of `text` (of its characters `from` up to `to`); a lone surrogate counts as the U+FFFD it becomes. */
export function utf8Length(text: string, from = 0, to = text.length): number {
  // The search runs to its text's end: a stretch gets a text of its own.
  const part = from === 0 && to === text.length ? text : text.slice(from, to);
  let bytes = part.length;
  BEYOND_ASCII.lastIndex = 0;
  for (let run = BEYOND_ASCII.exec(part); run; run = BEYOND_ASCII.exec(part)) {
    const end = run.index + run[0].length;
    for (let i = run.index; i < end; i++) {
      const c = part.charCodeAt(i);
      if (c < 0x800) bytes += 1;
      else if (c >= 0xd800 && c < 0xdc00 && i + 1 < end && isLowSurrogate(part.charCodeAt(i + 1))) {
        bytes += 2;
        i++;
      } else bytes += 2;
    }
  }
  return bytes;
}

const isLowSurrogate = (c: number) => c >= 0xdc00 && c < 0xe000;

/**
 * `text` cut into pieces of at most `maxBytes` UTF-8 bytes each (at least
 * one character each), never between the two halves of a character.
 */
export function textPieces(text: string, maxBytes: number): string[] {
  const pieces: string[] = [];
  let start = 0;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const pair = c >= 0xd800 && c < 0xdc00 && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1));
    const size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + size > maxBytes && i > start) {
      pieces.push(text.slice(start, i));
      start = i;
      bytes = 0;
    }
    bytes += size;
    if (pair) i++;
  }
  if (start < text.length || pieces.length === 0) pieces.push(text.slice(start));
  return pieces;
}
