// Hits of the native full-text search, prepared for the palette: the first
// value of each field and each field's highlight against the query.
import type { SearchResult } from '@ostrel/common';
import { getHandler } from '../core/handler';
import { normalizeSearchResult } from './normalize';
import { processAndHighlight, type Chunk } from './highlight';

export const MAX_SEARCH_RESULTS = 10;
/** Pieces of one field that are drawn. */
export const MAX_CHUNKS_SHOWN = 100;

export interface DisplayedSearchResult {
  /** The recording's file path: the transcript store's key. */
  id: string;
  name: string;
  sentiment: string;
  summary: string;
  actionItems: string;
  followUp: string;
  arguments: string;
  relatedTopics: string;
  mainPoints: string;
  stories: string;
  descriptionChunks: Chunk[];
  sentimentChunks: Chunk[];
  summaryChunks: Chunk[];
  actionItemsChunks: Chunk[];
  followUpChunks: Chunk[];
  argumentsChunks: Chunk[];
  relatedTopicsChunks: Chunk[];
  mainPointsChunks: Chunk[];
  storiesChunks: Chunk[];
}

export type ChunkField =
  | 'sentimentChunks'
  | 'summaryChunks'
  | 'actionItemsChunks'
  | 'followUpChunks'
  | 'argumentsChunks'
  | 'relatedTopicsChunks'
  | 'mainPointsChunks'
  | 'storiesChunks'
  | 'descriptionChunks';

/** The order in which a hit's highlighted fields are shown. */
export const highlightedFields: readonly ChunkField[] = [
  'sentimentChunks',
  'summaryChunks',
  'actionItemsChunks',
  'followUpChunks',
  'argumentsChunks',
  'relatedTopicsChunks',
  'mainPointsChunks',
  'storiesChunks',
  'descriptionChunks',
];

export const highlightedFieldLabels: Readonly<Record<ChunkField, string>> = {
  sentimentChunks: 'Sentiment',
  summaryChunks: 'Summary',
  actionItemsChunks: 'Action Items',
  followUpChunks: 'Follow-Up',
  argumentsChunks: 'Arguments',
  relatedTopicsChunks: 'Related Topics',
  mainPointsChunks: 'Main Points',
  storiesChunks: 'Stories',
  descriptionChunks: 'Transcript',
};

export function searchResultToItem(hit: Partial<SearchResult>, queryStr: string): DisplayedSearchResult {
  const chunks = (text: string) => processAndHighlight(text, queryStr, MAX_CHUNKS_SHOWN);
  const { description, ...item } = normalizeSearchResult(hit);
  return {
    ...item,
    descriptionChunks: chunks(description),
    sentimentChunks: chunks(item.sentiment),
    summaryChunks: chunks(item.summary),
    actionItemsChunks: chunks(item.actionItems),
    followUpChunks: chunks(item.followUp),
    argumentsChunks: chunks(item.arguments),
    relatedTopicsChunks: chunks(item.relatedTopics),
    mainPointsChunks: chunks(item.mainPoints),
    storiesChunks: chunks(item.stories),
  };
}

/** The highlighted fields of a hit that are shown: those with two or more pieces, in order. */
export function shownFields(item: DisplayedSearchResult): { field: ChunkField; label: string; chunks: Chunk[] }[] {
  return highlightedFields
    .filter((field) => item[field].length >= 2)
    .map((field) => ({ field, label: highlightedFieldLabels[field], chunks: item[field] }));
}

/** The best hits for the text as typed (not trimmed), prepared for display. */
export async function getSearchResults(queryStr: string): Promise<DisplayedSearchResult[]> {
  const platform = getHandler();
  const hits = await platform.searchTranscripts(queryStr, MAX_SEARCH_RESULTS);
  if (!Array.isArray(hits)) throw new Error('The search answered no list of hits');
  return hits.slice(0, MAX_SEARCH_RESULTS).map((hit) => searchResultToItem(hit, queryStr));
}
