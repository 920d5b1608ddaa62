// The transcript search and its highlighted results.
export { normalizeSearchResult } from './normalize';
export type { NormalizedSearchResult } from './normalize';
export { processAndHighlight, CLIP_WORDS } from './highlight';
export type { Chunk } from './highlight';
export {
  MAX_SEARCH_RESULTS,
  MAX_CHUNKS_SHOWN,
  highlightedFields,
  highlightedFieldLabels,
  searchResultToItem,
  shownFields,
  getSearchResults,
} from './results';
export type { DisplayedSearchResult, ChunkField } from './results';
