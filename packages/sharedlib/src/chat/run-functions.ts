// One question to the model with the data tools: the client's tool loop,
// streamed, with the answer's text handed on as it grows.
import { assumeAssistantRole, createChatClient } from '../llm/chat-client';
import { chatFailure } from '../llm/chat-failure';
import type { ChatFunction } from '../llm/chat-functions';
import { getChatFunctions } from './default-tools';
import { ANSWER_FAILED } from './messages';
import { fitHistory, type HistoryMessage } from './history';

export const MAX_REQUESTS = 10;
export const LOOKING_UP = '*Looking up information*';

export interface RunOptions {
  signal?: AbortSignal;
  /** The tools offered; the application's four by default. */
  tools?: ChatFunction[];
}

/**
 * Sends the history with the tools and runs the calls the model asks for,
 * at most MAX_REQUESTS requests. `handler` gets the whole answer text each
 * time it grows; while tools run it reads "*Looking up information*" after
 * it. Calls and their results stay inside the run. Fails with the service's
 * failure as a ChatFailure (its message the whole line for the user), or
 * with a tool's own failure.
 */
export async function runFunctions(
  messages: readonly HistoryMessage[],
  apiKey: string,
  model: string,
  handler: (text: string) => void,
  options: RunOptions = {},
): Promise<void> {
  const tools = options.tools ?? getChatFunctions();
  const offered = tools.map((f) => ({ type: 'function' as const, function: f }));
  const history = await fitHistory(
    messages,
    model,
    JSON.stringify(tools.map((f) => ({ name: f.name, description: f.description, parameters: f.parameters }))),
  );
  // Set once a piece of an answer came: a failure after it broke the answer off.
  let answering = false;
  try {
    const client = await createChatClient(apiKey);
    const runner = assumeAssistantRole(
      client.chat.completions.runTools(
        { model, messages: history, stream: true, tool_choice: 'auto', tools: offered },
        { maxChatCompletions: MAX_REQUESTS, signal: options.signal },
      ),
    );
    let text = '';
    for await (const chunk of runner) {
      answering = true;
      const choice = chunk.choices[0];
      const piece = choice?.delta?.content;
      if (piece) {
        text += piece;
        handler(text);
      } else if (choice?.finish_reason === 'tool_calls') {
        text += '\n\n';
        handler(text + LOOKING_UP);
      }
    }
    // A failure that came while no piece was awaited ends the iteration quietly.
    await runner.done();
  } catch (e) {
    throw chatFailure(e, ANSWER_FAILED, answering);
  }
}
