// Splits long text into pieces of a bounded number of tokens, cut just after
// a sentence's period where one lies between the two bounds.
import type { Tiktoken } from 'js-tiktoken/lite';
import { encodeText, encoderForModel } from './tokens';

// A character is at most 4 bytes, so it spans at most 4 tokens.
const CHARACTER_SPAN = 4;

// True when cutting before `at` splits no character in two.
function cutsCleanly(enc: Tiktoken, tokens: number[], at: number): boolean {
  const before = tokens.slice(Math.max(0, at - CHARACTER_SPAN), at);
  const after = tokens.slice(at, at + CHARACTER_SPAN);
  return enc.decode(before) + enc.decode(after) === enc.decode([...before, ...after]);
}

/**
 * Chunks of `text` that each hold between `soft` and `hard` tokens (the last
 * one fewer). A chunk ends just after the first lone period token at or past
 * the soft bound when that is within the hard bound.
 */
export async function toChunks(text: string, soft = 5000, hard = 6000, model = 'gpt-3.5-turbo'): Promise<string[]> {
  if (text === '') return [];
  const enc = await encoderForModel(model);
  const tokens = encodeText(enc, text);
  const period = encodeText(enc, '.')[0];
  const chunks: string[] = [];
  let position = 0;
  while (position < tokens.length) {
    let end = Math.min(position + soft, tokens.length);
    const stop = tokens.indexOf(period, end);
    end = stop === -1 ? tokens.length : stop + 1;
    if (end > position + hard) {
      end = position + hard;
      // A hard cut inside a character would garble it in both chunks.
      for (let back = 0; back < CHARACTER_SPAN && end - back > position + 1; back++) {
        if (cutsCleanly(enc, tokens, end - back)) {
          end -= back;
          break;
        }
      }
    }
    chunks.push(enc.decode(tokens.slice(position, end)));
    position = end;
  }
  return chunks;
}
