// The chat-completions client. Its requests go where the platform says: in
// the app, the shell's chat route on the page's own origin, which sends them
// on to the chat service with the key the shell holds, so the page neither
// holds nor sends a key. It runs on the page's own fetch (a streamed answer arrives
// piece by piece, and an abort ends the shell's request too) and never
// retries by itself. Its library is loaded with the first client, not with
// the page.
import type OpenAI from 'openai';
import { getHandler } from '../core/handler';
import { NoChatKey, useLibraryErrors } from './chat-failure';

/**
 * `apiKey` is the setting as the page holds it (a stand-in while the shell
 * holds a key): only whether there is one counts. Without one nothing is
 * sent: it fails with NoChatKey.
 */
export async function createChatClient(apiKey: string): Promise<OpenAI> {
  if (!apiKey) throw new NoChatKey();
  const baseURL = await getHandler().getChatBaseUrl();
  const { default: Client } = await import('openai');
  useLibraryErrors(Client);
  return new Client({
    // Never the page's value: the header the library would make of it is
    // dropped, and the shell adds the key it holds.
    apiKey: 'kept-by-the-shell',
    defaultHeaders: { Authorization: null },
    baseURL,
    dangerouslyAllowBrowser: true,
    maxRetries: 0,
    // Its own console lines would raise toasts of their own (with raw
    // answers in them); a failure is said once, by its caller.
    logLevel: 'off',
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
