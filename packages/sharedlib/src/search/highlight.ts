// One field of a search hit cut into pieces around the occurrences of the
// query, for highlighting. The splitting and clipping come from
// highlight-words; what it does differently is handled around it:
// - it reads a query written like a pattern literal ("/x/i", "'x'", "#x#")
//   as a regular expression; a leading blank keeps it plain text (the
//   library trims the blank away again);
// - its keys are random; here they are positions, unique by construction;
// - it works through the whole text; here it is handed only the text up to
//   the end of the last piece that is kept, so a field of megabytes costs
//   no more than its first pieces, and a field without the query is not
//   handed to it at all.
import highlightWords from 'highlight-words';

export interface Chunk {
  /** Unique within its list. */
  key: string;
  text: string;
  /** True when the piece is an occurrence of the query. */
  match: boolean;
}

/** Words kept on each side of a clipped piece. */
export const CLIP_WORDS = 8;

const PATTERN_SPECIALS = /[|\\{}()[\]^$+*?.-]/g;

/** The library's pattern for an exact, case-insensitive phrase. */
function phrasePattern(trimmedQuery: string): RegExp {
  return new RegExp(`(${trimmedQuery.replace(PATTERN_SPECIALS, (c) => `\\${c}`)})`, 'ig');
}

/**
 * The first occurrence of the query, and where the text may be cut so that
 * its first `pieces` pieces (occurrences and the non-empty text between
 * them) are whole and followed by whatever comes next in the full text: the
 * end of the piece after them.
 */
function scan(text: string, trimmedQuery: string, pieces: number): { found: boolean; end: number } {
  const pattern = phrasePattern(trimmedQuery);
  let counted = 0;
  let from = 0;
  let found = false;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    found = true;
    if (match.index > from && ++counted === pieces) return { found, end: match.index };
    from = match.index + match[0].length;
    if (++counted === pieces) return { found, end: from };
  }
  return { found, end: text.length };
}

/**
 * The pieces of `text` around every occurrence of the trimmed query, matched
 * as one phrase without regard to case; pieces that are not matches and have
 * more than 8 words are clipped with "...". An empty query gives the whole
 * text as one piece. With `limit`, only the first `limit` pieces.
 */
export function processAndHighlight(text: string, query: string, limit = Infinity): Chunk[] {
  const source = typeof text === 'string' ? text : '';
  const trimmed = typeof query === 'string' ? query.trim() : '';
  // An empty field is one empty piece, as a field without the query is one piece.
  if (trimmed === '' || source === '') return [{ key: '0', text: source, match: false }];
  // A piece is clipped by whether it has neighbours, so one more is kept than shown.
  const { found, end } = scan(source, trimmed, Number.isFinite(limit) ? limit + 1 : Infinity);
  // Without an occurrence the text is one piece, alone and so never clipped.
  if (!found) return [{ key: '0', text: source, match: false }];
  let chunks: { text: string; match: boolean }[];
  try {
    chunks = highlightWords({
      text: source.slice(0, end),
      query: ` ${trimmed}`,
      clipBy: CLIP_WORDS,
      matchExactly: true,
    });
  } catch {
    chunks = [{ text: source, match: false }];
  }
  return chunks.slice(0, limit).map((c, i) => ({ key: String(i), text: c.text, match: c.match }));
}
