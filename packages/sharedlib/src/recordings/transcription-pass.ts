// One transcription pass over a recording: convert it for recognition,
// transcribe from the window before `transcribeProgress`, and merge the
// lines into the stored transcript. Used by the meeting chart and by the
// recovery of an unfinished recording.
import type { CustomResponse } from '@ostrel/common';
import { errorText } from '../core/errors';
import { getHandler } from '../core/handler';
import type { MediaFile } from '../core/media-file';
import type { TranscriptsStore } from './transcripts-store';
import { mergePassLines, TRANSCRIBE_PROMPT, windowStartOf } from './pass';
import { MISSING_MODEL_LINE, modelHint, noteModelMissing, noteModelReady, OPEN_MODEL_FAILED } from './speech-model';

/** Result of one transcription pass. */
export interface TranscribeCompleteResult {
  transcription: string[];
  transcribeProgress: number;
}

export const NO_RESULT = 'No result';

/** Says a missing speech model once per recording; the later passes of the recording only note it. */
async function reportMissingModel(recording: string): Promise<void> {
  let folders: string[] = [];
  try {
    folders = await getHandler().speechModelFolders();
  } catch {
    // The lines still name the file.
  }
  if (noteModelMissing(recording, folders)) {
    console.error(MISSING_MODEL_LINE);
    console.warn(modelHint(folders));
  } else console.debug('Transcription unavailable: the speech model is still missing');
}

/**
 * Fails when the recording cannot be converted; a transcription that fails
 * or finds nothing is logged and answers undefined.
 */
export async function transcribePass(
  transcripts: TranscriptsStore,
  file: MediaFile,
  transcribeProgress: number,
): Promise<TranscribeCompleteResult | undefined> {
  // The pass writes only to the entry it started with.
  const entry = transcripts.getTranscript(file);
  const platform = getHandler();
  await platform.create16bitWav(file);

  const windowStart = windowStartOf(transcribeProgress);
  const progress = transcribeProgress;
  const started = performance.now();
  let answer: CustomResponse;
  try {
    answer = await platform.transcribe({
      wavPath: file.transformedPath,
      start: windowStart,
      prompt: TRANSCRIBE_PROMPT,
    });
  } catch (e) {
    const text = errorText(e);
    // Silence is no fault.
    if (text === NO_RESULT) console.info('Transcription found no speech:', text);
    else if (text === OPEN_MODEL_FAILED) await reportMissingModel(file.path);
    else console.error(text);
    return undefined;
  }
  noteModelReady();
  console.log('Invoke transcribe duration: ' + Math.round(performance.now() - started) + 'ms');

  const segments: unknown = (answer as { transcriptions?: unknown } | null)?.transcriptions;
  if (!Array.isArray(segments)) {
    console.error('The transcription answer has no list of lines');
    return undefined;
  }
  const { lines, rawOutput } = mergePassLines(entry?.rawOutput ?? [], segments, windowStart);
  if (lines.length < segments.length)
    console.warn(`Skipped ${segments.length - lines.length} unreadable transcription lines`);
  if (lines.length === 0) {
    console.info('Transcription found no lines');
    return undefined;
  }
  if (entry && transcripts.getTranscript(file) === entry) {
    // A stop that lost the MP3 keeps its mark.
    transcripts.writeLines(file, rawOutput, undefined, entry.status === 'error' ? undefined : 'transcribed');
  }
  return { transcribeProgress: progress, transcription: lines };
}
