// Asking one question: the question and the answer's items in the
// conversation, the history sent, and the answer written into its item.
import { get } from 'svelte/store';
import { ChatFailure } from '../llm/chat-failure';
import { getConfig } from '../settings/config';
import { buildHistory } from './history';
import {
  ADDED_DATE,
  ANSWER_FAILED,
  ANSWER_NAME,
  appendMessage,
  messages,
  serviceAvatar,
  USER_NAME,
  type CommentItem,
} from './messages';

export interface AskHooks {
  /** The service's base address for the avatars. */
  avatarBase: string;
  /** The question and answer items were added. */
  added?(): void;
  /** The answer's text grew; it is already in its item. */
  answered?(): void;
}

/**
 * Adds the question, then an empty answer that fills as the model writes.
 * The answer's text is written into its item in place, without a store
 * update, so views redraw when they choose. A failure is logged and leaves
 * the answer as far as it came; the next question may follow at once.
 */
export async function askQuestion(text: string, hooks: AskHooks): Promise<void> {
  const question: CommentItem = {
    id: get(messages).lastId + 1,
    type: 'comment',
    role: 'user',
    person: { name: USER_NAME, href: '#' },
    imageUrl: serviceAvatar(hooks.avatarBase, 2),
    comment: text,
    date: ADDED_DATE,
  };
  appendMessage(question);
  const history = buildHistory(get(messages).list);
  const answer: CommentItem = {
    id: get(messages).lastId + 1,
    type: 'comment',
    role: 'assistant',
    person: { name: ANSWER_NAME, href: '#' },
    imageUrl: serviceAvatar(hooks.avatarBase, 1),
    comment: '',
    date: ADDED_DATE,
  };
  appendMessage(answer);
  hooks.added?.();

  const { apiKey, gptModel } = getConfig();
  try {
    // The client and the data tools arrive with the first question, not with the page.
    const { runFunctions } = await import('./run-functions');
    await runFunctions(history, apiKey, gptModel, (so_far) => {
      answer.comment = so_far;
      hooks.answered?.();
    });
  } catch (e) {
    // A failure of the chat service says so in full; any other is named after the line's start.
    if (e instanceof ChatFailure) console.error(e.message);
    else console.error(`${ANSWER_FAILED}:`, e instanceof Error ? e.message : String(e));
  }
}
