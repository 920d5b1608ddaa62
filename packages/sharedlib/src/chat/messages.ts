// The side chat's conversation: activity items in memory, starting with the
// system prompt and the greeting at every application start.
import { writable, type Writable } from 'svelte/store';
import { ASSISTANT_AVATAR } from './avatars';

export type ActivityRole = 'system' | 'user' | 'assistant';

export interface ActivityPerson {
  name: string;
  href: string;
}

export interface ActivityTag {
  name: string;
  href: string;
  color: string;
}

interface ActivityBase {
  id: number | string;
  role: ActivityRole;
  person: ActivityPerson;
  imageUrl: string;
  date: string;
}

/** A question, an answer, the prompt or the greeting; `comment` is Markdown. */
export interface CommentItem extends ActivityBase {
  type: 'comment';
  comment: string;
}

/** Goals created by the assistant: one tag per goal. */
export interface TagsItem extends ActivityBase {
  type: 'tags';
  verb: string;
  tags: ActivityTag[];
}

export type ActivityItem = CommentItem | TagsItem;

export interface Messages {
  list: ActivityItem[];
  lastId: number;
}

export const GREETING = "I'm here to support you in your role. How can I help?";
export const ASSISTANT_NAME = 'Ostrel';
export const ANSWER_NAME = 'Sorvane';
export const USER_NAME = 'You';
export const ADDED_DATE = '1m ago';
/** The start of the line that says why a question got no answer. */
export const ANSWER_FAILED = 'The assistant could not answer';
const INITIAL_DATE = '1d ago';
const JOIN = '\n' + ' '.repeat(12);

/** The prompt's four lines, each followed by a line feed and twelve spaces. */
export function systemPrompt(time: string, zone: string): string {
  return (
    [
      'You are a career mentor that is guiding a new user through an onboarding flow.',
      'Your task is to access their goals, calendar events, and tasks using function calls to retrieve and analyze them.',
      'Do not ask the user for their goals before accessing them through the function call.',
      `The current time is ${time}. Please communicate in the user's local timezone, ${zone}.`,
    ].join(JOIN) + JOIN
  );
}

export function initialMessages(now: Date = new Date(), zone: string = localZone()): Messages {
  return {
    lastId: 1,
    list: [
      {
        id: 0,
        type: 'comment',
        role: 'system',
        person: { name: 'system', href: '#' },
        imageUrl: ASSISTANT_AVATAR,
        comment: systemPrompt(now.toISOString(), zone),
        date: INITIAL_DATE,
      },
      {
        id: 1,
        type: 'comment',
        role: 'assistant',
        person: { name: ASSISTANT_NAME, href: '#' },
        imageUrl: ASSISTANT_AVATAR,
        comment: GREETING,
        date: INITIAL_DATE,
      },
    ],
  };
}

export function localZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone;
}

export const messages: Writable<Messages> = writable(initialMessages());

/** Adds an item at the end of the conversation. */
export function appendMessage(item: ActivityItem): void {
  messages.update((m) => ({ list: [...m.list, item], lastId: m.lastId + 1 }));
}

/** The avatar at the service: "avatar-1.png" for the assistant, "avatar-2.png" for the user. */
export const serviceAvatar = (base: string, n: 1 | 2) => `${base.replace(/\/+$/, '')}/avatars/avatar-${n}.png`;
