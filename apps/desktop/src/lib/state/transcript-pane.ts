// The transcript pane's small rules: which line is playing, what its time
// range reads, when the list follows a recording to its end, and when the
// scroll-to-end button shows.
import type { Playback, TimeData, TranscriptOutputLine } from '@ostrel/sharedlib';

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
