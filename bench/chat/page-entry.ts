// The renderer the side chat uses, for the peer figure in the same page.
export { markdownToSafeHtml } from '../../packages/ui/src/markdown';
