// The data tools wired to the application's stores and the native search.
import { get } from 'svelte/store';
import type { ChatFunction } from '../llm/chat-functions';
import { getApiEndpoint } from '../settings/config';
import { addGoals, goals } from '../goals/goals';
import { getHandler } from '../core/handler';
import { chatInfoStore } from './chat-info';
import { ADDED_DATE, ANSWER_NAME, appendMessage, serviceAvatar, type TagsItem } from './messages';
import { createChatFunctions } from './tools';

export const GOAL_TAG_COLOR = 'fill-indigo-500';

/** The item that lists every goal after a creation, at the end of the conversation. */
export function appendGoalsItem(): void {
  const tags = [...get(goals).list.values()].map((goal) => ({ name: goal.title, href: '#', color: GOAL_TAG_COLOR }));
  const item: TagsItem = {
    id: crypto.randomUUID(),
    type: 'tags',
    role: 'assistant',
    person: { name: ANSWER_NAME, href: '#' },
    imageUrl: serviceAvatar(getApiEndpoint(), 1),
    verb: 'created',
    tags,
    date: ADDED_DATE,
  };
  appendMessage(item);
}

/** The four data tools, fresh for each request: one answer's calls run in order. */
export function getChatFunctions(): ChatFunction[] {
  return createChatFunctions({
    chatInfo: () => get(chatInfoStore),
    searchTranscripts: (queryStr, limit) => getHandler().searchTranscripts(queryStr, limit),
    addGoals,
    goalsCreated: appendGoalsItem,
  });
}
