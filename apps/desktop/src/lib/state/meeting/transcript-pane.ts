// The transcript pane's small rules: which line is playing, what its time
// range reads, when the list follows a recording to its end, and when the
// scroll-to-end button shows; and the rows parsed as they are drawn.
import {
  parseRawOutput,
  type Playback,
  type TimeData,
  type Transcript,
  type TranscriptOutputLine,
} from '@ostrel/sharedlib';

/**
 * The parsed line at each index, parsed when first asked for: opening a
 * long meeting parses the rows in view, not every line. A parsed cache of
 * the same length in the record is used as it is.
 */
export function rowsOf(
  transcript: Pick<Transcript, 'rawOutput' | 'output'>,
): (index: number) => TranscriptOutputLine | undefined {
  const raw = transcript.rawOutput ?? [];
  const cached = transcript.output;
  if (cached && cached.length > 0 && cached.length === raw.length) return (index) => cached[index];
  const parsed: (TranscriptOutputLine | undefined)[] = [];
  return (index) => {
    if (index < 0 || index >= raw.length) return undefined;
    return (parsed[index] ??= parseRawOutput(raw[index], index));
  };
}

/** Playback lies strictly inside the line's time range. */
export function isLineActive(line: Pick<TranscriptOutputLine, 'startSeconds' | 'endSeconds'>, time: number): boolean {
  return time > line.startSeconds && time < line.endSeconds;
}

const clock = (t: TimeData) => [t.hoursStr, t.minutesStr, t.secondsStr].join(':');

/** For example "00:01:05 → 00:01:09". */
export function timeRange(line: Pick<TranscriptOutputLine, 'start' | 'end'>): string {
  return `${clock(line.start)} → ${clock(line.end)}`;
}

/**
 * A row's play button: seeks to the line and plays when playback is paused
 * or elsewhere, else pauses.
 */
export function playLine(
  line: Pick<TranscriptOutputLine, 'startSeconds' | 'endSeconds'>,
  playback: Playback,
): Playback {
  if (playback.paused || !isLineActive(line, playback.currentTime)) {
    return { currentTime: line.startSeconds, paused: false };
  }
  return { ...playback, paused: true };
}

/** The list scrolls to its last row only when it grew while recording. */
export function followsEnd(previousHeight: number, height: number, recording: boolean): boolean {
  return recording && height > previousHeight;
}

export const SCROLL_BUTTON_DISTANCE = 50;

/** The scroll-to-end button shows beyond 50 px from the bottom. */
export function showsScrollButton(fullHeight: number, scrollTop: number, visibleHeight: number): boolean {
  return fullHeight - scrollTop - visibleHeight > SCROLL_BUTTON_DISTANCE;
}
