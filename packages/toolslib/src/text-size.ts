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

/** Characters an error line's toast shows. */
export const TOAST_CHARS = 100;
const ELLIPSIS = '…';
/** A name is never cut shorter than this. */
const MIN_NAME_CHARS = 8;

/**
 * `before`, then `name` in double quotes, then `after`: the name cut with an
 * ellipsis where the whole would pass `limit` characters, so what follows
 * the name (what happened, what to do) is never what the limit cuts.
 */
export function withQuotedName(before: string, name: string, after: string, limit = TOAST_CHARS): string {
  // Counted as the toast counts them: UTF-16 units, never half a pair.
  const room = Math.max(MIN_NAME_CHARS, limit - before.length - after.length - 2);
  let shown = name;
  if (name.length > room) {
    let end = room - 1;
    const last = name.charCodeAt(end - 1);
    if (last >= 0xd800 && last < 0xdc00) end--;
    shown = name.slice(0, end) + ELLIPSIS;
  }
  return `${before}"${shown}"${after}`;
}
