// The application's data tools that the model may call during a request.
import type { RunnableFunctionWithParse } from 'openai/lib/RunnableFunction';
import { applicationChatFunctions } from '../chat/default-tools';

/** One tool: name, description, JSON Schema of its arguments, the routine and its argument parser. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ChatFunction<Args extends object = any> = RunnableFunctionWithParse<Args> & { name: string };

/** The four data tools, fresh for each request: one answer's calls run in order. */
export function getChatFunctions(): ChatFunction[] {
  return applicationChatFunctions();
}
