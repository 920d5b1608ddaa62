import type { SearchResult } from '@ostrel/common';

/** One search hit flattened to the first value of each field; a missing value is empty text. */
export interface NormalizedSearchResult {
  id: string;
  name: string;
  description: string;
  sentiment: string;
  summary: string;
  actionItems: string;
  followUp: string;
  arguments: string;
  relatedTopics: string;
  mainPoints: string;
  stories: string;
}

export function normalizeSearchResult(hit: Partial<SearchResult> | null | undefined): NormalizedSearchResult {
  const first = (field: keyof SearchResult): string => {
    const values = hit?.[field];
    const value = Array.isArray(values) ? values[0] : undefined;
    return typeof value === 'string' ? value : '';
  };
  return {
    id: first('id'),
    name: first('title'),
    description: first('content'),
    sentiment: first('sentiment'),
    summary: first('summary'),
    actionItems: first('action_items'),
    followUp: first('follow_up'),
    arguments: first('arguments'),
    relatedTopics: first('related_topics'),
    mainPoints: first('main_points'),
    stories: first('stories'),
  };
}
