// Transcript text to minutes (or a day plan) through streamed chat
// completions: one request per token-bounded chunk, the growing answer parsed
// at intervals, the records of all chunks folded into one and reported as
// they grow.
import type { SummaryTemplate } from '@ostrel/common';
import type { ChatCompletionChunk } from 'openai/resources/chat/completions';
import { assumeAssistantRole, createChatClient } from './chat-client';
import { ChatFailure, chatFailure } from './chat-failure';
import type { ChatFunction } from './chat-functions';
import { toChunks } from './chunks';
import { messageSynthesizers } from './prompts';
import { emptyRecord, foldRecords, type SummaryRecord } from './records';
import { countChatTokens, modelFamily } from './tokens';

export type SummaryHandler = (record: SummaryRecord) => void;

/** The tools the model may call, made fresh for each request; the caller decides which. */
export type ToolSource = () => ChatFunction[] | Promise<ChatFunction[]>;

/** Tokens one request may hold for `model`. */
export const upperLimit = (model: string): number => (model === 'gpt-4o' ? 8192 : 4096);

const MAX_MODEL_CALLS = 10;

/** What a failed request did not write, in front of why. */
export const SUMMARY_FAILED: Record<SummaryTemplate, string> = {
  meetingMinutes: 'Minutes not written',
  todayTasksGoals: 'Day plan not written',
};

// The controller of the request most recently started, while it runs.
let current: AbortController | null = null;

/** Aborts the running request; false (logged) when there is none. */
export function stopSummary(reason?: string): boolean {
  if (!current) {
    // A stop that finds nothing running is no failure: the request ended first.
    console.warn('No controller to stop summary');
    return false;
  }
  current.abort(reason);
  return true;
}

function abortFailure(signal: AbortSignal): Error {
  const reason: unknown = signal.reason;
  if (reason instanceof Error) return reason;
  const error = new Error(typeof reason === 'string' && reason !== '' ? reason : 'Request was aborted.');
  error.name = 'AbortError';
  return error;
}

/** The tool, refusing to run once the request was stopped: a stopped plan must change no data. */
function stoppedWith(signal: AbortSignal, tool: ChatFunction): ChatFunction {
  return {
    ...tool,
    function: (args: unknown, runner: unknown) => {
      if (signal.aborted) throw abortFailure(signal);
      return (tool.function as (a: unknown, r: unknown) => unknown)(args, runner);
    },
  } as ChatFunction;
}

function isToolCallsFinish(chunk: ChatCompletionChunk): boolean {
  const reason = chunk.choices[0]?.finish_reason;
  return reason === 'tool_calls' || reason === 'function_call';
}

/**
 * One request for one chunk of text. Calls `handler` with each record parsed
 * from the answer so far; completes when the answer has been read to its end.
 */
export async function summarizeTranscript(
  name: string,
  content: string,
  attendees: string,
  format: string,
  apiKey: string,
  model: string,
  template: SummaryTemplate,
  handler: SummaryHandler,
  signal?: AbortSignal,
  tools?: ToolSource,
): Promise<void> {
  void format;
  const controller = new AbortController();
  current = controller;
  // Set once a piece of the answer came: a failure after it broke the answer off.
  let answering = false;
  const forward = () => controller.abort(signal?.reason);
  if (signal?.aborted) forward();
  else signal?.addEventListener('abort', forward, { once: true });
  try {
    // The Markdown reader and the data tools arrive with the first request, not with the page.
    const [client, { parseMarkdown }, offered] = await Promise.all([
      createChatClient(apiKey),
      import('./markdown'),
      tools ? tools() : [],
    ]);
    const messages = messageSynthesizers[template](content, attendees);
    const { tokens, cost } = await countChatTokens(messages, modelFamily(model));
    console.log(`[${name}] token count: ${tokens}`, `cost: ${cost}`);
    if (tokens > upperLimit(model)) throw new Error('Token limit exceeded for model: ' + tokens);
    if (controller.signal.aborted) throw abortFailure(controller.signal);

    const guarded = offered.map((f) => stoppedWith(controller.signal, f));
    let stream: AsyncIterable<ChatCompletionChunk>;
    if (template === 'todayTasksGoals') {
      console.log('sending messages', `(${messages.length} messages, ${tokens} tokens)`);
    }
    if (guarded.length > 0) {
      stream = assumeAssistantRole(
        client.chat.completions.runTools(
          { model, messages, stream: true, tools: guarded.map((f) => ({ type: 'function' as const, function: f })) },
          { signal: controller.signal, maxChatCompletions: MAX_MODEL_CALLS },
        ),
      );
    } else {
      stream = await client.chat.completions.create({ model, messages, stream: true }, { signal: controller.signal });
    }

    const report = (answer: string): boolean => {
      let parsed;
      try {
        parsed = parseMarkdown(answer);
      } catch (e) {
        console.error('Parsing error', e);
        return false;
      }
      try {
        handler(parsed.getMinutes());
      } catch (e) {
        console.error('Generation error', e);
        return false;
      }
      return true;
    };

    let answer = '';
    let counter = 0;
    let finished = false;
    for await (const chunk of stream) {
      answering = true;
      if (chunk.choices[0]?.finish_reason) finished = true;
      if (isToolCallsFinish(chunk)) {
        console.log('Gathering data...');
        continue;
      }
      const text = chunk.choices[0]?.delta?.content;
      if (!text) continue;
      answer += text;
      counter++;
      if (counter % 5 === 0 && report(answer)) counter++;
    }
    // The client ends a stream quietly when it is aborted, and a connection
    // closed early looks like an end: neither is a whole answer.
    if (controller.signal.aborted) throw abortFailure(controller.signal);
    if (!finished) {
      const detail = 'The answer ended before it was complete';
      console.warn(`${SUMMARY_FAILED[template]}: ${detail}`);
      // A body that held no piece at all was no answer.
      throw new ChatFailure(answering ? 'broke-off' : 'unreadable', SUMMARY_FAILED[template], detail);
    }
    report(answer);
  } catch (e) {
    if (controller.signal.aborted) throw abortFailure(controller.signal);
    throw chatFailure(e, SUMMARY_FAILED[template], answering);
  } finally {
    signal?.removeEventListener('abort', forward);
    if (current === controller) current = null;
  }
}

/**
 * Minutes (or a day plan) of `content`. `handler` gets the empty record
 * first, then every fold of the chunks' records so far. Fails when a chunk's
 * request fails or is aborted; later chunks are not sent. `tools` are offered
 * to the model in every request.
 */
export async function summarize(
  name: string,
  content: string,
  attendees: string,
  format: string,
  apiKey: string,
  model: string,
  template: SummaryTemplate,
  handler: SummaryHandler,
  signal?: AbortSignal,
  tools?: ToolSource,
): Promise<SummaryRecord> {
  const limit = upperLimit(model);
  const chunks = await toChunks(content, limit - 1500, limit - 1000);
  let result = emptyRecord(template);
  handler(result);
  const entries: Record<string, unknown>[] = [];
  for (const chunk of chunks) {
    const index = entries.push({ ...emptyRecord(template) }) - 1;
    await summarizeTranscript(
      name,
      chunk,
      attendees,
      format,
      apiKey,
      model,
      template,
      (record) => {
        entries[index] = { ...entries[index], ...record };
        result = foldRecords(template, entries);
        handler(result);
      },
      signal,
      tools,
    );
  }
  return result;
}
