// The language model: chat client, prompts, token counts and summaries.
// The Markdown reader loads with the first request and is not exported.
export { summarize, summarizeTranscript, stopSummary, upperLimit } from './summarize';
export type { SummaryHandler } from './summarize';
export { toChunks } from './chunks';
export type { Tag, ParsedMinutes } from './markdown';
export { messageSynthesizers, dayPlanningSystemMessage } from './prompts';
export type { MessageSynthesizer, ChatMessage } from './prompts';
export {
  emptyMinutes,
  emptyTodayTasksGoals,
  emptyRecord,
  foldMinutes,
  foldTodayTasksGoals,
  foldRecords,
} from './records';
export type { SummaryRecord } from './records';
export { getEncoder, encodeText, countChatTokens } from './tokens';
export type { ChatTokenCount, ChatModelFamily } from './tokens';
export { createChatClient } from './chat-client';
export type { ChatFunction } from './chat-functions';
export type { ToolSource } from './summarize';
export type { SummarizeCall } from './summarize-call';
