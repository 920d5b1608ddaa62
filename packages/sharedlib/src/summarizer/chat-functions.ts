// The application's data tools that the model may call during a request.
import type { RunnableFunctionWithParse } from 'openai/lib/RunnableFunction';

/** One tool: name, description, JSON Schema of its arguments, the routine and its argument parser. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ChatFunction<Args extends object = any> = RunnableFunctionWithParse<Args> & { name: string };

/** The data tools offered to the model. None yet: they come with the side chat's data stores. */
export function getChatFunctions(): ChatFunction[] {
  return [];
}
