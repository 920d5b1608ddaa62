// The shape of a data tool the model may call during a request.
import type { RunnableFunctionWithParse } from 'openai/lib/RunnableFunction';

/** One tool: name, description, JSON Schema of its arguments, the routine and its argument parser. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ChatFunction<Args extends object = any> = RunnableFunctionWithParse<Args> & { name: string };
