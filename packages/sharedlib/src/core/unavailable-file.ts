// A file a meeting was made from that can no longer be read: moved or
// deleted, its permissions changed, or no longer open to the app (dropped
// in before the app kept the files it was given). Its message says which
// and what to do within an error toast, even after the meeting chart's
// "Transcription stopped: "; the path goes to the log.
import { TOAST_CHARS, withQuotedName } from '@ostrel/toolslib';

export type UnavailableReason = 'missing' | 'unreadable' | 'not-allowed';

/** Words the meeting chart puts before a failed pass's reason. */
export const TRANSCRIPTION_STOPPED = 'Transcription stopped: ';

const WORDS: Record<UnavailableReason, [string, string]> = {
  missing: ['', ' was moved or deleted: drop it again'],
  unreadable: ['', ' cannot be read: check its permissions'],
  'not-allowed': ['Ostrel can no longer open ', ': drop it again'],
};

/** What happened to the file named `fileName` and what to do. */
export function unavailableFileLine(fileName: string, reason: UnavailableReason): string {
  const [before, after] = WORDS[reason];
  return withQuotedName(before, fileName, after, TOAST_CHARS - TRANSCRIPTION_STOPPED.length);
}

export class UnavailableFileError extends Error {
  constructor(
    readonly path: string,
    readonly reason: UnavailableReason,
    fileName = path.slice(path.lastIndexOf('/') + 1),
  ) {
    super(unavailableFileLine(fileName, reason));
    this.name = 'UnavailableFileError';
  }
}

export function isUnavailableFileError(e: unknown): e is UnavailableFileError {
  return e instanceof Error && e.name === 'UnavailableFileError' && typeof (e as Partial<UnavailableFileError>).reason === 'string';
}
