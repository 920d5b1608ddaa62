// A JSON list read a part at a time: each item's text comes out as soon as
// it is whole, so a file of any size is parsed an item at a time and never
// held as one value. Only strings and nesting are followed here; each item's
// own text is checked by JSON.parse.
import { utf8Length } from '@ostrel/toolslib';

export interface ListItem {
  /** The item's JSON text; absent once it grew past the splitter's `keepBytes`. */
  text?: string;
  /** UTF-8 bytes of its text, blanks between tokens left out. */
  bytes: number;
  /** The object's own "id" and "name", when they are short strings. */
  id?: string;
  name?: string;
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_LIST = 0x5b;
const CLOSE_LIST = 0x5d;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
// The members named from an item, and how long a string of theirs may be to be kept.
const NAMED = new Set(['id', 'name']);
const NAME_CHARS = 1024;

/** Text that is not a well-formed list; `cutShort` when it only ends too soon. */
export class ListTextError extends Error {
  constructor(
    message: string,
    readonly cutShort = false,
  ) {
    super(message);
  }
}

/** Where `what` next occurs from `from`, or the text's length. */
function indexFrom(text: string, what: string, from: number): number {
  const at = text.indexOf(what, from);
  return at === -1 ? text.length : at;
}

const isBlank = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/** True when the text's first token opens a list; false for any other JSON (or none). */
export function opensList(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (!isBlank(c)) return c === OPEN_LIST;
  }
  return false;
}

type Where = 'before' | 'between' | 'item' | 'after';

export class JsonListSplitter {
  private where: Where = 'before';
  private itemDue = false; // after a comma: an item must follow
  private depth = 0; // inside the item
  private inString = false;
  private escaped = false;
  // The item being read.
  private pieces: string[] = [];
  private start = 0;
  private bytes = 0;
  private blanks = 0; // outside strings, not counted
  private kept = true;
  private item: ListItem = { bytes: 0 };
  // A string of the item's own members being read: a key, or a named value.
  private expectKey = false;
  private key: string | undefined;
  private token: string | null = null;
  private tokenStart = 0;

  /** Items above `keepBytes` are reported without their text. */
  constructor(private readonly keepBytes = Infinity) {}

  /** Takes the next part of the text and answers the items it completed. */
  push(chunk: string): ListItem[] {
    const done: ListItem[] = [];
    this.start = 0;
    this.tokenStart = 0;
    let i = 0;
    while (i < chunk.length) {
      if (this.where === 'item') {
        i = this.readItem(chunk, i, done);
        continue;
      }
      const c = chunk.charCodeAt(i);
      if (!isBlank(c)) {
        if (this.where === 'before') {
          if (c !== OPEN_LIST) throw new ListTextError('the text is not a list');
          this.where = 'between';
        } else if (this.where === 'between') {
          if (c === CLOSE_LIST && !this.itemDue) this.where = 'after';
          else if (c === CLOSE_LIST || c === COMMA) throw new ListTextError('the list has an empty entry');
          else {
            // The item's first character is read as part of it.
            this.beginItem(i);
            continue;
          }
        } else {
          throw new ListTextError('text follows the end of the list');
        }
      }
      i++;
    }
    if (this.where === 'item') {
      // A pair of surrogates split by the parts' boundary: its first half counts
      // one byte, the second (alone in the next part) three.
      const last = chunk.charCodeAt(chunk.length - 1);
      const split = last >= 0xd800 && last < 0xdc00 && chunk.length - 1 >= this.start;
      this.bytes += split ? utf8Length(chunk, this.start, chunk.length - 1) + 1 : utf8Length(chunk, this.start);
      // Past the limit the text is let go at once: only its size and names are kept.
      if (this.kept && this.bytes - this.blanks > this.keepBytes) this.drop();
      else if (this.kept) this.pieces.push(chunk.slice(this.start));
    }
    if (this.token !== null) {
      this.token += chunk.slice(this.tokenStart);
      if (this.token.length > NAME_CHARS) this.token = null;
    }
    return done;
  }

  // Reads the item on from `from`; answers where reading stopped: after the
  // item's end, or at the part's end. The hot state lives in locals here.
  private readItem(chunk: string, from: number, done: ListItem[]): number {
    const n = chunk.length;
    let inString = this.inString;
    let escaped = this.escaped;
    let depth = this.depth;
    let blanks = this.blanks;
    // The next quote and backslash at or after where each was last looked for.
    let quoteAt = -1;
    let backslashAt = -1;
    let i = from;
    for (; i < n; i++) {
      if (inString) {
        if (escaped) {
          escaped = false;
          continue;
        }
        // Most of a list's text is inside strings: skip to what ends or escapes them.
        if (quoteAt < i) quoteAt = indexFrom(chunk, '"', i);
        if (backslashAt < i) backslashAt = indexFrom(chunk, '\\', i);
        i = quoteAt < backslashAt ? quoteAt : backslashAt;
        if (i === n) break;
        if (i === backslashAt) escaped = true;
        else {
          inString = false;
          if (this.token !== null) this.endToken(chunk, i);
        }
        continue;
      }
      const c = chunk.charCodeAt(i);
      if (c === QUOTE) {
        inString = true;
        if (depth === 1) this.beginToken(i);
      } else if (c === COMMA || (c === CLOSE_LIST && depth === 0)) {
        if (depth === 0) {
          this.blanks = blanks;
          done.push(this.endItem(chunk, i));
          this.where = c === COMMA ? 'between' : 'after';
          this.itemDue = c === COMMA;
          return i + 1;
        }
        if (depth === 1) {
          this.expectKey = true;
          this.key = undefined;
        }
      } else if (c === OPEN_OBJECT || c === OPEN_LIST) {
        depth++;
        if (depth === 1) this.expectKey = c === OPEN_OBJECT;
      } else if (c === CLOSE_OBJECT || c === CLOSE_LIST) {
        if (depth === 0) throw new ListTextError(`a ${String.fromCharCode(c)} closes what was never opened`);
        depth--;
      } else if (c === COLON) {
        if (depth === 1) this.expectKey = false;
      } else if (isBlank(c)) {
        blanks++;
      }
    }
    this.inString = inString;
    this.escaped = escaped;
    this.depth = depth;
    this.blanks = blanks;
    return n;
  }

  // A string of the item's own members: kept when it is a key, or a named member's value.
  private beginToken(at: number): void {
    const named = this.expectKey || (this.key !== undefined && NAMED.has(this.key));
    this.token = named ? '' : null;
    this.tokenStart = at;
  }

  /** Fails unless the text read is a whole list. */
  end(): void {
    if (this.where !== 'after') throw new ListTextError('the text ends before its list does', true);
  }

  private beginItem(at: number): void {
    this.where = 'item';
    this.itemDue = false;
    this.depth = 0;
    this.pieces = [];
    this.start = at;
    this.bytes = 0;
    this.blanks = 0;
    this.kept = true;
    this.item = { bytes: 0 };
    this.inString = false;
    this.escaped = false;
    this.expectKey = false;
    this.key = undefined;
    this.token = null;
  }

  private endItem(chunk: string, at: number): ListItem {
    const item = this.item;
    this.bytes += utf8Length(chunk, this.start, at);
    item.bytes = this.bytes - this.blanks;
    if (this.kept && item.bytes <= this.keepBytes) {
      this.pieces.push(chunk.slice(this.start, at));
      item.text = this.pieces.join('');
      this.pieces = [];
    }
    return item;
  }

  private drop(): void {
    this.kept = false;
    this.pieces = [];
  }

  private endToken(chunk: string, at: number): void {
    const raw = this.token + chunk.slice(this.tokenStart, at + 1);
    this.token = null;
    if (raw.length > NAME_CHARS) return;
    let value: unknown;
    try {
      value = JSON.parse(raw);
    } catch {
      return;
    }
    if (typeof value !== 'string') return;
    if (this.expectKey) this.key = value;
    else if (this.key === 'id') this.item.id = value;
    else if (this.key === 'name') this.item.name = value;
  }
}
