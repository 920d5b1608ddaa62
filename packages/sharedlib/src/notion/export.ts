// A meeting's minutes into the user's Notion workspace: one page in the
// database "Events", one page per action item in "Tasks" linked to it.
// Everything is read and checked before the first write, so a refused key
// or a missing database leaves no half-written pages behind.
import type { Minutes } from '@ostrel/common';
import { getDateStrLocal } from '@ostrel/toolslib';
import { addLocalDays } from '../calendar/local-days';
import { getConfig } from '../settings/config';
import type { HttpResponse } from '../core/handler-types';
import type { Transcript } from '../core/transcript';
import { getNotion, notionBaseUrl, patchNotion, postNotion, withRetry } from './client';
import { camelCaseToTitleCase } from './title-case';

/** Notion refuses longer texts in one rich-text element. */
export const MAX_TEXT_LENGTH = 2000;
/** Notion takes at most this many blocks in one request. */
export const MAX_BLOCKS_PER_REQUEST = 100;

export const KEY_REFUSED = 'Notion key refused';

const SECTIONS = ['relatedTopics', 'mainPoints', 'followUp', 'arguments', 'stories'] as const;

interface NotionUser {
  id?: unknown;
  name?: unknown;
}

interface NotionDatabase {
  id?: unknown;
  title?: { plain_text?: unknown }[];
}

/** Pieces of at most MAX_TEXT_LENGTH UTF-16 units, never splitting a surrogate pair. */
export function splitText(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > MAX_TEXT_LENGTH) {
    let end = start + MAX_TEXT_LENGTH;
    const last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
    pieces.push(text.slice(start, end));
    start = end;
  }
  pieces.push(text.slice(start));
  return pieces;
}

const richText = (text: string) => splitText(text).map((content) => ({ text: { content } }));
const typedRichText = (text: string) => splitText(text).map((content) => ({ type: 'text', text: { content } }));

function headingBlock(text: string) {
  return { object: 'block', type: 'heading_2', heading_2: { rich_text: typedRichText(text) } };
}

function itemBlock(text: string) {
  return { numbered_list_item: { rich_text: richText(text) } };
}

/** The heading and numbered items of every section, in order. */
export function minutesBlocks(minutes: Minutes): object[] {
  const blocks: object[] = [];
  for (const key of SECTIONS) {
    blocks.push(headingBlock(camelCaseToTitleCase(key)));
    for (const item of minutes[key] ?? []) blocks.push(itemBlock(String(item)));
  }
  return blocks;
}

function meetingDate(date: Date | string | null | undefined): string {
  const parsed = date ? new Date(date) : new Date();
  return (Number.isNaN(parsed.getTime()) ? new Date() : parsed).toISOString();
}

/** The local calendar date `days` after `from`, as YYYY-MM-DD. */
export function localDatePlus(days: number, from: Date = new Date()): string {
  return getDateStrLocal(addLocalDays(from, days));
}

export function meetingPageBody(transcript: Transcript, eventsId: string, userIds: string[], children: object[]) {
  const minutes = transcript.meeting!.minutes!;
  return {
    parent: { type: 'database_id', database_id: eventsId },
    properties: {
      title: richText(minutes.title || ''),
      Date: { start: meetingDate(transcript.meeting!.date) },
      Description: typedRichText(minutes.summary || ''),
      Duration: (Number(transcript.duration) || 0) / 60,
      Attendees: userIds.map((id) => ({ object: 'user', id })),
    },
    children,
  };
}

export function actionItemBody(item: string, tasksId: string, meetingId: string, now: Date = new Date()) {
  return {
    parent: { database_id: tasksId },
    properties: {
      title: richText(item),
      'Due Date': { start: localDatePlus(3, now) },
      Event: [{ id: meetingId }],
    },
  };
}

/** The JSON body's `results`, or a failure saying what was wrong. */
function results<T>(response: HttpResponse, what: string): T[] {
  let body: unknown;
  try {
    body = JSON.parse(response.body);
  } catch {
    throw new Error(`The Notion ${what} answer is not JSON`);
  }
  const list = (body as { results?: unknown } | null)?.results;
  if (!Array.isArray(list)) throw new Error(`The Notion ${what} answer has no results`);
  return list as T[];
}

/** Fails on any status but 200: 401 means the key, anything else is named with `failure`. */
function check(response: HttpResponse, failure: string): void {
  if (response.status === 200) return;
  console.error(`${failure}${response.status}`, `(${response.body.length} bytes)`);
  if (response.status === 401) throw new Error(KEY_REFUSED);
  throw new Error(failure + response.status);
}

/** The id of the first user whose name is exactly the attendee's, per attendee; unmatched ones are left out. */
export function matchAttendees(attendees: readonly string[], users: readonly NotionUser[]): string[] {
  const ids: string[] = [];
  for (const name of attendees) {
    const user = users.find((u) => typeof u?.name === 'string' && u.name === name && typeof u.id === 'string');
    if (user) ids.push(user.id as string);
  }
  return ids;
}

/** Database title to id; of equal titles the later (the one edited last) wins. */
export function databaseMap(databases: readonly NotionDatabase[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const db of databases) {
    const title = db?.title?.[0]?.plain_text;
    if (typeof title !== 'string' || typeof db.id !== 'string') continue;
    map.set(title, db.id);
  }
  return map;
}

export const SEARCH_BODY = {
  filter: { value: 'database', property: 'object' },
  sort: { direction: 'ascending', timestamp: 'last_edited_time' },
};

/**
 * Exports the transcript's minutes; answers the new meeting page's id, or
 * nothing (no request sent) when there are no minutes.
 */
export async function addMeeting(transcript: Transcript): Promise<string | undefined> {
  const minutes = transcript.meeting?.minutes;
  if (!transcript.meeting || !minutes) return undefined;
  if (!getConfig().notionKey) throw new Error('No Notion integration key is set');
  const base = await notionBaseUrl();
  const actionItems = (minutes.actionItems ?? []).map(String);

  const usersAnswer = await withRetry(() => getNotion(`${base}/v1/users`), 'users');
  check(usersAnswer, 'Get users response error ');
  const users = results<NotionUser>(usersAnswer, 'users');
  const attendees = matchAttendees(transcript.meeting.attendees ?? [], users);

  const searchAnswer = await withRetry(() => postNotion(`${base}/v1/search`, SEARCH_BODY), 'search');
  console.log('search', { status: searchAnswer.status, bytes: searchAnswer.body.length });
  check(searchAnswer, 'Search response error ');
  const databases = databaseMap(results<NotionDatabase>(searchAnswer, 'search'));
  console.log('databases', Object.fromEntries(databases));
  const eventsId = databases.get('Events');
  const tasksId = databases.get('Tasks');
  if (!eventsId) throw new Error('No Notion database titled "Events"');
  if (!tasksId && actionItems.length > 0) throw new Error('No Notion database titled "Tasks"');

  const blocks = minutesBlocks(minutes);
  const body = meetingPageBody(transcript, eventsId, attendees, blocks.slice(0, MAX_BLOCKS_PER_REQUEST));
  const text = JSON.stringify(body);
  console.log('addRow', { parent: eventsId, bytes: text.length, blocks: blocks.length });
  const meetingAnswer = await withRetry(() => postNotion(`${base}/v1/pages/`, body), 'meeting page');
  check(meetingAnswer, 'Post meeting response error ');
  let meetingId: unknown;
  try {
    meetingId = (JSON.parse(meetingAnswer.body) as { id?: unknown }).id;
  } catch {
    // named below
  }
  if (typeof meetingId !== 'string' || meetingId === '') throw new Error('The Notion page answer has no id');
  console.log('meeting page', { id: meetingId });

  for (let from = MAX_BLOCKS_PER_REQUEST; from < blocks.length; from += MAX_BLOCKS_PER_REQUEST) {
    const children = blocks.slice(from, from + MAX_BLOCKS_PER_REQUEST);
    const appended = await withRetry(
      () => patchNotion(`${base}/v1/blocks/${meetingId}/children`, { children }),
      'append blocks',
    );
    console.log('append blocks', { id: meetingId, blocks: children.length, status: appended.status });
    check(appended, 'Append blocks response error ');
  }

  // One at a time, so a rate limit meets one request rather than a burst.
  for (const [i, item] of actionItems.entries()) {
    const itemBody = actionItemBody(item, tasksId!, meetingId);
    console.log('addRow', { parent: tasksId, item: i + 1, bytes: JSON.stringify(itemBody).length });
    const answer = await withRetry(() => postNotion(`${base}/v1/pages/`, itemBody), 'action item');
    check(answer, 'Post action item response error ');
  }
  return meetingId;
}
