// The tasks filter: the lines of some texts that hold a word of the query,
// best first, through a small full-text index built for each call.
import lunr from 'lunr';

export interface LineHit {
  /** The line. */
  body: string;
  /** Its number, from 1, among the non-empty lines. */
  id: number;
}

/**
 * The query's words as index terms: split like the index splits text, with
 * the edges' punctuation and wildcards taken off. The model's text is never
 * read as query syntax, so ":" or "~" in it are plain characters.
 */
function queryWords(queryStr: string): string[] {
  return lunr
    .tokenizer(queryStr)
    .map((token) => lunr.trimmer(token).toString().replace(/\*/g, ''))
    .filter((word) => word !== '');
}

export function lunrSearch(items: readonly string[], queryStr: string): LineHit[] {
  const lines = items.flatMap((text) => text.split('\n')).filter((line) => line.trim() !== '');
  const words = queryWords(queryStr);
  if (lines.length === 0 || words.length === 0) return [];
  const index = lunr(function () {
    this.ref('id');
    this.field('body');
    lines.forEach((body, i) => this.add({ id: String(i + 1), body }));
  });
  // One optional term per word: a line matches when it holds any of them
  // (stemmed like the index; stop words are not in it and match nothing).
  const hits = index.query((q) => {
    for (const word of words) q.term(word, { presence: lunr.Query.presence.OPTIONAL });
  });
  return hits.map((hit) => ({ body: lines[Number(hit.ref) - 1], id: Number(hit.ref) }));
}
