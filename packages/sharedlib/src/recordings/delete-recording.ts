// "Delete recording": the meeting leaves the store for good, then its row,
// its search entry and its files go. A meeting removed without the user
// asking keeps every file.
import { getHandler } from '../core/handler';
import type { MediaFile } from '../core/media-file';
import { transcripts } from './transcripts-store';

/**
 * Deletes a recording that is no longer open. Answers whether everything
 * went; each failure has been reported as an error line.
 */
export async function deleteRecording(file: MediaFile): Promise<boolean> {
  const transcript = await transcripts.discard(file);
  const failures = await getHandler().deleteTranscriptLocal(file, transcript?.id || null);
  return failures.length === 0;
}

/**
 * Lets go of a new meeting that never recorded: out of the store, its row
 * and search entry dropped. Its files, if any came after all, are never
 * touched: the side folders may be the only copy of a recording.
 */
export async function forgetRecording(file: MediaFile): Promise<boolean> {
  const transcript = await transcripts.discard(file);
  const failures = await getHandler().forgetTranscriptLocal(file, transcript?.id || null);
  return failures.length === 0;
}
