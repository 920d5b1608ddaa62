// One rolling transcription pass turned into stored lines: the recogniser
// answers for a window that starts some seconds into the recording, so its
// times are shifted by the window start, and the stored lines before the
// window are kept.
import { getTranscriptOutput, msTranscriptionToTimeCode } from './timecode';

/** Seconds of transcript re-done before the progress mark on each pass. */
export const lookBackWindow = 30;
export const TRANSCRIBE_PROMPT = 'Glossary: Zarnel';

/** Where a pass starts, in seconds. */
export const windowStartOf = (transcribeProgress: number): number =>
  Math.max((Number.isFinite(transcribeProgress) ? transcribeProgress : 0) - lookBackWindow, 0);

const SEGMENT_TIMES = /^\[(\d+) - (\d+)\]:/;

/**
 * A recogniser line with both times moved by `windowStart` seconds (in
 * hundredths, rounded), in the stored format; null when it is not a
 * recogniser line with text.
 */
export function shiftSegmentLine(segment: unknown, windowStart: number): string | null {
  if (typeof segment !== 'string') return null;
  const offset = Math.round(windowStart * 100);
  const shifted = segment.replace(
    SEGMENT_TIMES,
    (_, start: string, end: string) => `[${Number(start) + offset} - ${Number(end) + offset}]:`,
  );
  const stored = msTranscriptionToTimeCode(shifted);
  return stored === '' ? null : stored;
}

export interface PassLines {
  /** The pass's own lines. */
  lines: string[];
  /** The stored lines that start before the window, then the pass's lines. */
  rawOutput: string[];
}

/** Merges a pass's answer into the stored raw lines. */
export function mergePassLines(
  storedRaw: readonly string[],
  segments: readonly unknown[],
  windowStart: number,
): PassLines {
  const lines = segments.map((s) => shiftSegmentLine(s, windowStart)).filter((l): l is string => l !== null);
  const parsed = getTranscriptOutput({ rawOutput: [...storedRaw] });
  const kept = storedRaw.filter((_, i) => parsed[i].startSeconds < windowStart);
  return { lines, rawOutput: [...kept, ...lines] };
}
