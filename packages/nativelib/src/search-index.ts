// The search index as the page keeps it: a cache of the stored meetings,
// filled through `add_transcripts`. A whole re-index goes in runs of a few
// MB: one call with every transcript would be one message of many MB, which
// the native side reads whole before it can answer anything else. Runs are
// cut as they are taken, so the page builds one run's documents at a time.
import type { TranscriptDocument } from '@ostrel/common';
import { getTranscriptOutput, type MediaFile, type Transcript } from '@ostrel/sharedlib';
import { invoke } from './bridge';
import { pacer } from './pace';

/** What one run carries at most, in characters of its documents' JSON text. */
export const REINDEX_BATCH_CHARS = 4 << 20;

/**
 * The items in their order, cut into runs whose sizes add up to at most
 * `limit`; an item larger than that goes alone.
 */
export function* batchesOf<T>(
  items: Iterable<T>,
  size: (item: T) => number,
  limit = REINDEX_BATCH_CHARS,
): Generator<T[]> {
  let current: T[] = [];
  let used = 0;
  for (const item of items) {
    const n = size(item);
    if (current.length > 0 && used + n > limit) {
      yield current;
      current = [];
      used = 0;
    }
    current.push(item);
    used += n;
  }
  if (current.length > 0) yield current;
}

/** Items numbered from 1, three line feeds apart. */
export function createdNumberedList(items: readonly string[]): string {
  return items
    .map((item, i) => `${i + 1}. ${item}\n\n\n`)
    .join('')
    .trimEnd();
}

/** The key of a transcript's search document: its recording's path. */
export function documentId(t: Transcript): string {
  const file = t.file as Partial<MediaFile> | undefined;
  return file?.path ?? file?.originalPath ?? '';
}

export function toTranscriptDocument(t: Transcript): TranscriptDocument {
  const minutes = t.meeting?.minutes ?? null;
  return {
    id_str: documentId(t),
    title_str: minutes?.title || t.name || '',
    content_str: getTranscriptOutput(t)
      .map((line) => line.text)
      .join('\n'),
    sentiment_str: minutes?.sentiment || '',
    summary_str: minutes?.summary || '',
    action_items_str: createdNumberedList(minutes?.actionItems ?? []),
    follow_up_str: createdNumberedList(minutes?.followUp ?? []),
    arguments_str: createdNumberedList(minutes?.arguments ?? []),
    related_topics_str: createdNumberedList(minutes?.relatedTopics ?? []),
    main_points_str: createdNumberedList(minutes?.mainPoints ?? []),
    stories_str: createdNumberedList(minutes?.stories ?? []),
  };
}

/** The search document that takes a deleted recording's place: its key and nothing to find. */
export function emptyTranscriptDocument(id: string): TranscriptDocument {
  return {
    id_str: id,
    title_str: '',
    content_str: '',
    sentiment_str: '',
    summary_str: '',
    action_items_str: '',
    follow_up_str: '',
    arguments_str: '',
    related_topics_str: '',
    main_points_str: '',
    stories_str: '',
  };
}

export function indexTranscripts(list: Transcript[]): Promise<string> {
  return invoke<string>('add_transcripts', { documents: list.map(toTranscriptDocument) });
}

function* documentsOf(list: Iterable<Transcript>): Generator<TranscriptDocument> {
  for (const t of list) yield toTranscriptDocument(t);
}

/** Sends every transcript to the index, a run at a time; an empty list still makes its one call. */
export async function reindexTranscripts(list: Iterable<Transcript>): Promise<void> {
  const pause = pacer();
  let sent = 0;
  for (const documents of batchesOf(documentsOf(list), (d) => JSON.stringify(d).length)) {
    await invoke<string>('add_transcripts', { documents });
    sent++;
    await pause();
  }
  // The index is opened even so: a fault of it is said.
  if (sent === 0) await invoke<string>('add_transcripts', { documents: [] });
}

/**
 * Leaves the index holding exactly these transcripts: every other document
 * goes first, then each of these is written anew.
 */
export async function bringIndexInLine(list: Transcript[]): Promise<void> {
  await invoke<string>('add_transcripts', { documents: [], keepOnly: list.map(documentId) });
  if (list.length > 0) await reindexTranscripts(list);
}
