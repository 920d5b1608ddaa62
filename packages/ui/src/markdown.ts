// Markdown from outside (language-model answers) to HTML that is safe to
// insert: GitHub-flavoured Markdown, then a sanitiser that keeps only text
// formatting. Images are never loaded: an address in an answer could carry
// the user's data out, so each image becomes its alt text linked to it.
import DOMPurify, { type Config } from 'dompurify';
import { Marked } from 'marked';

const marked = new Marked({ gfm: true, breaks: false, async: false });

const ALLOWED_TAGS = [
  'p',
  'br',
  'hr',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'em',
  'strong',
  'b',
  'i',
  'del',
  's',
  'blockquote',
  'ul',
  'ol',
  'li',
  'code',
  'pre',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
  'a',
  'img',
];

const SANITIZE: Config = {
  ALLOWED_TAGS,
  ALLOWED_ATTR: ['href', 'title', 'alt', 'src', 'align', 'start'],
  // Web and mail addresses only; relative ones would resolve inside the app.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:)/i,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  RETURN_DOM_FRAGMENT: true,
};

let purifier: ReturnType<typeof DOMPurify> | undefined;

function sanitizer(): ReturnType<typeof DOMPurify> {
  purifier ??= DOMPurify(window);
  return purifier;
}

/** Each image as its alt text (or address) linked to its address; an image without one as its alt text. */
function imagesToLinks(fragment: DocumentFragment): void {
  const doc = fragment.ownerDocument;
  for (const img of Array.from(fragment.querySelectorAll('img'))) {
    const src = img.getAttribute('src');
    const alt = img.getAttribute('alt') ?? '';
    let replacement: Node;
    if (src) {
      const link = doc.createElement('a');
      link.setAttribute('href', src);
      link.textContent = alt || src;
      replacement = link;
    } else {
      replacement = doc.createTextNode(alt);
    }
    img.replaceWith(replacement);
  }
}

/** The HTML of `markdown`, sanitised; the text is never run or loaded from. */
export function markdownToSafeHtml(markdown: string): string {
  const html = marked.parse(markdown ?? '') as string;
  const fragment = sanitizer().sanitize(html, SANITIZE) as unknown as DocumentFragment;
  imagesToLinks(fragment);
  const holder = fragment.ownerDocument.createElement('div');
  holder.appendChild(fragment);
  return holder.innerHTML;
}
