/**
 * "relatedTopics" → "Related Topics": the first character upper-cased and a
 * blank before every later character that is its own upper case and not a
 * digit (so a blank gets one too).
 */
export function camelCaseToTitleCase(text: string): string {
  if (text === '') return text;
  const chars = [...text];
  let out = chars[0].toUpperCase();
  for (const c of chars.slice(1)) {
    out += c === c.toUpperCase() && !/^\d$/.test(c) ? ' ' + c : c;
  }
  return out;
}
