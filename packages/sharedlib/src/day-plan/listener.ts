// The native transcript events turned into the day-planning chart's spoken
// text: incremental deliveries offer it to the updater, a final one replaces
// it and starts the plan. The log gets counts and lengths, never the words.
import { whenHandlerSet } from '../core/handler';
import { msTranscriptionToTimeCode, parseRawOutput } from '../recordings/timecode';
import type { SendToGoalKeeper } from './types';

/** Drops every shortest run from "[" to the next "]" (the recogniser's marks, such as blank audio). */
export function removeSquareBrackets(text: string): string {
  return text.replace(/\[[^\]]*\]/g, '');
}

/**
 * The spoken text of a delivery: each recognised line's text without marks,
 * joined by single blanks (a line's text starts with one of its own).
 */
export function userInputOf(lines: unknown): { text: string; recognised: number } {
  const texts: string[] = [];
  let recognised = 0;
  for (const line of Array.isArray(lines) ? lines : []) {
    if (typeof line !== 'string') continue;
    const stored = msTranscriptionToTimeCode(line);
    if (stored === '') continue;
    const text = removeSquareBrackets(parseRawOutput(stored, recognised++).text).trim();
    if (text !== '') texts.push(text);
  }
  return { text: texts.join(' '), recognised };
}

/** Handles one delivery of a transcript event. */
export function transcriptHandler(event: string, final: boolean, send: SendToGoalKeeper): (payload: unknown) => void {
  return (payload) => {
    const count = Array.isArray(payload) ? payload.length : 0;
    console.log('Received ' + event + ' event', `(${count} lines)`);
    const { text, recognised } = userInputOf(payload);
    console.log('Updating with userInput:', `${text.length} characters from ${recognised} lines`);
    if (!final) {
      send({ type: 'START_UPDATING', userInput: text });
      return;
    }
    send({ type: 'FORCE_UPDATE', userInput: text });
    send({ type: 'START_SUMMARIZING', userInput: text });
  };
}

/**
 * Subscribes to a native transcript event as soon as the platform is there;
 * gives the function that ends the subscription.
 */
export async function listenForTranscripts(event: string, final: boolean, send: SendToGoalKeeper): Promise<() => void> {
  const platform = await whenHandlerSet();
  return platform.listen(event, transcriptHandler(event, final, send));
}
