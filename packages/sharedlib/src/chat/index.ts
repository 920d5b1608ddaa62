// The assistant chat. The chat tools and what runs them load on first use
// and are not exported; their types are.
export {
  messages,
  initialMessages,
  systemPrompt,
  serviceAvatar,
  GREETING,
  ASSISTANT_NAME,
  ANSWER_NAME,
  USER_NAME,
} from './messages';
export type { ActivityItem, CommentItem, TagsItem, ActivityTag, ActivityPerson, Messages } from './messages';
export { ASSISTANT_AVATAR, USER_AVATAR } from './avatars';
export { askQuestion } from './ask';
export type { AskHooks } from './ask';
export { buildHistory, fitHistory, ANSWER_ROOM } from './history';
export type { HistoryMessage } from './history';
export type { LineHit } from './lunr-search';
export type { ChatInfo, ChatToolDeps } from './tools';
export { chatInfoStore, createChatInfoStore } from './chat-info';
