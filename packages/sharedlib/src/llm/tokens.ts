// Byte-pair tokens of the cl100k_base encoding. The ranks are large, so they
// are loaded on first use and kept.
import { Tiktoken, getEncodingNameForModel, type TiktokenModel } from 'js-tiktoken/lite';

let encoder: Promise<Tiktoken> | undefined;

/** The cl100k_base encoder, loaded once. */
export function getEncoder(): Promise<Tiktoken> {
  encoder ??= import('js-tiktoken/ranks/cl100k_base').then(
    (ranks) => new Tiktoken(ranks.default),
    (e) => {
      encoder = undefined;
      throw e;
    },
  );
  return encoder;
}

/** The encoder for `model`; only models on cl100k_base are known here. */
export async function encoderForModel(model: string): Promise<Tiktoken> {
  let name: string;
  try {
    name = getEncodingNameForModel(model as TiktokenModel);
  } catch {
    throw new Error('Unknown model for the token counter: ' + model);
  }
  if (name !== 'cl100k_base') throw new Error(`No ${name} encoding for model: ${model}`);
  return getEncoder();
}

/** Text as ordinary tokens: special-token names in it are plain text. */
export function encodeText(enc: Tiktoken, text: string): number[] {
  return enc.encode(text, [], []);
}

export interface ChatTokenCount {
  tokens: number;
  /** Estimated price of the prompt in US dollars. */
  cost: number;
}

export type ChatModelFamily = 'gpt-3.5-turbo' | 'gpt-4';

/** The family whose tokens `model` is counted in: gpt-4o as gpt-4, every other model as gpt-3.5-turbo. */
export const modelFamily = (model: string): ChatModelFamily => (model === 'gpt-4o' ? 'gpt-4' : 'gpt-3.5-turbo');

/** Tokens one message adds to a chat request: 3, its role and its text content. */
export function messageTokens(enc: Tiktoken, message: { role: string; content?: unknown }): number {
  const content = typeof message.content === 'string' ? encodeText(enc, message.content).length : 0;
  return 3 + encodeText(enc, message.role).length + content;
}

// Prompt price per 1000 tokens.
const PROMPT_PRICE_PER_1K: Record<ChatModelFamily, number> = {
  'gpt-3.5-turbo': 0.0005,
  'gpt-4': 0.03,
};

/**
 * Tokens of a chat request in the published chat format: 3 per message plus
 * the tokens of its role and content, plus 3 that prime the reply.
 */
export async function countChatTokens(
  messages: readonly { role: string; content?: unknown }[],
  family: ChatModelFamily,
): Promise<ChatTokenCount> {
  const enc = await encoderForModel(family);
  let tokens = 3;
  for (const m of messages) tokens += messageTokens(enc, m);
  return { tokens, cost: (tokens / 1000) * PROMPT_PRICE_PER_1K[family] };
}
