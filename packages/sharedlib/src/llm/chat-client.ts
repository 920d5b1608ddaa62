// The chat-completions client. It runs inside the web view on the page's own
// fetch (streamed bodies arrive piece by piece) and never retries by itself.
// Its library is loaded with the first client, not with the page.
import type OpenAI from 'openai';
import { getHandler } from '../core/handler';

export const OPENAI_BASE_URL = 'https://api.openai.com/v1';

/** The base address: the fixed one unless the platform names another (test runs). */
export async function chatBaseUrl(): Promise<string> {
  return (await getHandler().getChatBaseUrl()) ?? OPENAI_BASE_URL;
}

export async function createChatClient(apiKey: string): Promise<OpenAI> {
  const baseURL = await chatBaseUrl();
  const { default: Client } = await import('openai');
  return new Client({
    apiKey,
    baseURL,
    dangerouslyAllowBrowser: true,
    maxRetries: 0,
    // Looked up at each call, so the page's fetch is the one used.
    fetch: (input, init) => globalThis.fetch(input, init),
  });
}

interface SnapshotSource {
  on(event: 'chunk', listener: (chunk: unknown, snapshot: { choices: { message: { role?: string } }[] }) => void): unknown;
}

/**
 * Some services name the role in no chunk of a streamed answer; the client's
 * tool loop then refuses the whole answer. An answer is the assistant's.
 */
export function assumeAssistantRole<T extends SnapshotSource>(runner: T): T {
  runner.on('chunk', (_chunk, snapshot) => {
    for (const choice of snapshot.choices) choice.message.role ??= 'assistant';
  });
  return runner;
}
