// Files the user brought in (dropped on the window) stay readable across
// runs because the shell keeps a record of them; the page can only ask it
// to forget one. When such a file cannot be read any more, the failure says
// why and what to do instead of the shell's or the converter's own text.
import { errorText, UnavailableFileError, type MediaFile, type UnavailableReason } from '@ostrel/sharedlib';
import { getRecordingsDir } from './directories';
import { currentRecordingPath } from './files';
import { mediaService } from './services';

const REASONS: Record<string, UnavailableReason | undefined> = {
  missing: 'missing',
  unreadable: 'unreadable',
  'not allowed': 'not-allowed',
};

/** Whether the app made the file (a recording, in its recordings folder) rather than the user bringing it in. */
async function madeByTheApp(file: MediaFile): Promise<boolean> {
  return currentRecordingPath(file.path, await getRecordingsDir()) !== null;
}

/**
 * Why a file the user brought in cannot be read, as an error whose message
 * is the user's line (the path is logged); null when it can be read, when
 * the app made it, or when the shell cannot say.
 */
export async function unavailableImport(file: MediaFile): Promise<UnavailableFileError | null> {
  let reason: UnavailableReason | undefined;
  try {
    if (await madeByTheApp(file)) return null;
    reason = REASONS[await mediaService.fileState(file.path)];
  } catch (e) {
    console.warn(`Could not look at ${file.path}:`, errorText(e));
    return null;
  }
  if (!reason) return null;
  console.warn(`The file of a meeting cannot be read (${reason}): ${file.path}`);
  return new UnavailableFileError(file.path, reason, file.fileName);
}

/** Runs `work` on the file; its failure is explained when the file brought in is what failed. */
export async function explainingUnavailable<T>(file: MediaFile, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (e) {
    throw (await unavailableImport(file)) ?? e;
  }
}

/**
 * Lets go of a deleted meeting's file brought in by the user: the shell
 * stops admitting it. Answers the failures, each logged as an error.
 */
export async function forgetImportedFile(file: MediaFile): Promise<string[]> {
  try {
    if (await madeByTheApp(file)) return [];
    await mediaService.forget(file.path);
    return [];
  } catch (e) {
    const failure = `Could not take back the app's access to ${file.path}: ${errorText(e)}`;
    console.error(failure);
    return [failure];
  }
}
