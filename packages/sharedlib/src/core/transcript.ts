// The interface's record of one recording and the parsed form of its lines.
import type { Meeting } from '@ostrel/common';
import type { MediaFile } from './media-file';

export type TranscriptStatus = 'empty' | 'transcribing' | 'transcribed' | 'error' | 'ready';

/** A parsed time code. */
export interface TimeData {
  hours: number;
  minutes: number;
  seconds: number;
  hoursStr: string;
  minutesStr: string;
  /** Rounded to whole seconds, so 59.5 shows as "60". */
  secondsStr: string;
}

/** A parsed stored line. */
export interface TranscriptOutputLine {
  start: TimeData;
  end: TimeData;
  /** Everything after the line's first "]", so it begins with the blank. */
  text: string;
  vtt: string;
  /** The line's index in the list. */
  delta: number;
  startSeconds: number;
  endSeconds: number;
}

export type TranscriptOutput = TranscriptOutputLine[];

/**
 * One recording. `file` is a `MediaFile` in the store; a record read from a
 * JSON file (restore) carries the plain JSON form until it is loaded.
 */
export interface Transcript {
  id: string;
  file: MediaFile;
  name: string;
  status: TranscriptStatus;
  rawOutput: string[];
  editedOutput: string[];
  /** Cache of the parsed `rawOutput`; see `getTranscriptOutput`. */
  output?: TranscriptOutput;
  duration?: number | null;
  eventId?: string | null;
  fileExists: boolean;
  meeting?: Meeting;
  notionMeetingId?: string | null;
}

/** What `active` holds while no transcript is open: a record without fields. */
export type NoTranscript = { [K in keyof Transcript]?: undefined };
export type ActiveTranscript = Transcript | NoTranscript;

/** Value of the store `transcripts`: records by media file path, in insertion order. */
export interface Transcripts {
  list: Map<string, Transcript>;
}

export interface TranscriptsView {
  active: string | null;
  loaded: boolean;
  modalOpen: boolean;
}

export interface Playback {
  currentTime: number;
  paused: boolean;
}

export function isTranscriptOpen(active: ActiveTranscript): active is Transcript {
  return active.file !== undefined;
}
