// What one question sends: the conversation's texts, trimmed to what the
// model takes.
import { encodeText, encoderForModel, messageTokens, modelFamily } from '../llm/tokens';
import { upperLimit } from '../llm/summarize';
import type { ActivityItem, ActivityRole } from './messages';

export interface HistoryMessage {
  role: ActivityRole;
  content: string;
}

/** Tokens kept free for the answer. */
export const ANSWER_ROOM = 1000;

/** Every item with a non-empty comment, in order: prompt, greeting, questions and answers. */
export function buildHistory(list: readonly ActivityItem[]): HistoryMessage[] {
  const history: HistoryMessage[] = [];
  for (const item of list) {
    if (item.type === 'comment' && item.comment) history.push({ role: item.role, content: item.comment });
  }
  return history;
}

/**
 * Drops the oldest question-answer pairs until the history, with the tools'
 * definitions beside it, fits the model's limit with ANSWER_ROOM to spare.
 * The system prompt and the last message (the new question) always stay;
 * when they alone are too long the service says so.
 */
export async function fitHistory(
  history: readonly HistoryMessage[],
  model: string,
  toolsText = '',
): Promise<HistoryMessage[]> {
  const enc = await encoderForModel(modelFamily(model));
  const cost = (m: HistoryMessage) => messageTokens(enc, m);
  const limit = upperLimit(model) - ANSWER_ROOM;
  let total = 3 + encodeText(enc, toolsText).length + history.reduce((n, m) => n + cost(m), 0);
  if (total <= limit || history.length < 2) return [...history];

  const head = history[0].role === 'system' ? 1 : 0;
  const last = history.length - 1;
  // Pairs: each starts at a question and runs to the next one; what comes
  // before the first question (the greeting) is a pair of its own.
  const units: [number, number][] = [];
  let start = head;
  for (let i = head + 1; i <= last; i++) {
    if (i === last || history[i].role === 'user') {
      if (i > start) units.push([start, i]);
      start = i;
    }
  }
  const dropped = new Set<number>();
  for (const [from, to] of units) {
    if (total <= limit) break;
    for (let i = from; i < to; i++) {
      dropped.add(i);
      total -= cost(history[i]);
    }
  }
  return history.filter((_, i) => !dropped.has(i));
}
