// Reads the model's Markdown answer back into a record by section heading.
import { Marked, type Token, type Tokens } from 'marked';
import type { Minutes } from '@ostrel/common';
import { setOwn } from '@ostrel/toolslib';
import { emptyMinutes } from './records';

/** One section of the answer: its heading and its list or first paragraph. */
export interface Tag {
  label: string;
  list?: string[];
  text?: string;
}

/** A record with the `Minutes` fields and any other section as a list. */
export type ParsedMinutes = Minutes & Record<string, string | string[]>;

// A lexer of our own, untouched by options other code sets on the shared one.
const markdown = new Marked();

/** "Action Items" gives "actionItems", "Related Topics:" gives "relatedTopics". */
export function stringToKey(label: string): string {
  let s = label.trim();
  if (s.endsWith(':')) s = s.slice(0, -1);
  const [first = '', ...rest] = s.split(' ');
  return first.toLowerCase() + rest.join('');
}

function toTag(label: string, tokens: readonly Token[]): Tag {
  const list = tokens.find((t): t is Tokens.List => t.type === 'list');
  if (list) return { label, list: list.items.map((item) => item.text.trim()) };
  const paragraph = tokens.find((t): t is Tokens.Paragraph => t.type === 'paragraph');
  return paragraph ? { label, text: paragraph.text } : { label };
}

export function parseMarkdown(answer: string): { getTags: () => Tag[]; getMinutes: () => ParsedMinutes } {
  const tokens = markdown.lexer(answer);

  const getTags = (): Tag[] => {
    const sections: { label: string; tokens: Token[] }[] = [];
    for (const token of tokens) {
      if (token.type === 'heading') sections.push({ label: (token as Tokens.Heading).text, tokens: [] });
      else sections.at(-1)?.tokens.push(token);
    }
    return sections.map((s) => toTag(s.label, s.tokens));
  };

  const getMinutes = (): ParsedMinutes => {
    const record: Record<string, string | string[]> = { ...emptyMinutes() };
    for (const tag of getTags()) {
      if (tag.list === undefined && tag.text === undefined) continue;
      const key = stringToKey(tag.label);
      const current = Object.hasOwn(record, key) ? record[key] : undefined;
      const value =
        typeof current === 'string' ? (tag.list ? tag.list.join(', ') : tag.text!) : (tag.list ?? [tag.text!]);
      // Defined, not assigned: a heading such as "__proto__" stays a plain key.
      setOwn(record, key, value);
    }
    return record as ParsedMinutes;
  };

  return { getTags, getMinutes };
}
