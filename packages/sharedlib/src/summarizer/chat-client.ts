// The chat-completions client. It runs inside the web view on the page's own
// fetch (streamed bodies arrive piece by piece) and never retries by itself.
// Its library is loaded with the first client, not with the page.
import type OpenAI from 'openai';
import { getHandler } from '../handler';

export const OPENAI_BASE_URL = 'https://api.openai.com/v1';

/** The base address: the fixed one unless the platform names another (test runs). */
export async function chatBaseUrl(): Promise<string> {
  return (await getHandler().getChatBaseUrl?.()) ?? OPENAI_BASE_URL;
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
