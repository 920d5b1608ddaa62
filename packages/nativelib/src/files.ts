import type { FileInfo } from '@ostrel/common';
import { errorText, getHandler, type MediaFile } from '@ostrel/sharedlib';
import { getRecordingsDir } from './directories';
import { fsService, type RawFileInfo } from './services';

const RECORDINGS_SEGMENT = '/recordings/';
const NOT_FOUND = 'No such file or directory (os error 2)';
/** How the app names a recording and the recorder's side files beside it. */
const APP_RECORDING_FILE = /^new-\d+\.mp3(?:\.qma\/(?:sys|mic)\.m4a|\.temp\/(?:sys|mic)\.wav)?$/;

const toDate = (ms: number | null | undefined) => (ms === null || ms === undefined ? null : new Date(ms));

function toFileInfo(raw: RawFileInfo): FileInfo {
  return {
    isFile: raw.isFile,
    isDirectory: raw.isDirectory,
    isSymlink: raw.isSymlink,
    size: raw.size,
    mtime: toDate(raw.mtime),
    atime: toDate(raw.atime),
    birthtime: toDate(raw.birthtime),
  };
}

/**
 * Where a recording's file lies now, or null for a path that names none. A
 * path below the current recordings directory is taken as it is. One whose
 * cache directory moved (another user name, another machine) is found again
 * by what follows its last "/recordings/", but only when that is how the app
 * names a recording or its side files: a folder of the user's that happens
 * to be called "recordings" maps to nothing.
 */
export function currentRecordingPath(path: string, recordingsDir: string): string | null {
  if (path.startsWith(recordingsDir)) return path;
  const at = path.lastIndexOf(RECORDINGS_SEGMENT);
  if (at === -1) return null;
  const rest = path.slice(at + RECORDINGS_SEGMENT.length);
  return APP_RECORDING_FILE.test(rest) ? recordingsDir + rest : null;
}

/** A look at a file that failed for another reason than its absence. */
export class LookupError extends Error {
  constructor(
    readonly path: string,
    readonly reason: string,
  ) {
    super(`Could not look at ${path}: ${reason}`);
  }
}

/**
 * The definite lookup of a recording's file: its metadata, null only when
 * it is not there (or the path names no recording). Any other failure
 * (permission denied, say) rejects with a `LookupError`, so a caller never
 * takes "could not look" for "missing".
 */
export async function statRecording(path: string): Promise<FileInfo | null> {
  const asked = currentRecordingPath(path, await getRecordingsDir());
  if (asked === null) return null;
  try {
    return toFileInfo(await fsService.stat(asked));
  } catch (e) {
    if (errorText(e).includes(NOT_FOUND)) return null;
    throw new LookupError(asked, errorText(e));
  }
}

/**
 * Metadata of a recording, looked up below the current recordings directory
 * (the cache directory may move); null when it cannot be had, any failure
 * but a missing file logged.
 */
export async function getFileMetaData(path: string): Promise<FileInfo | null> {
  try {
    return await statRecording(path);
  } catch (e) {
    if (e instanceof LookupError) console.error(`Error fetching stat for ${e.path}:`, e.reason);
    else console.error(`Error fetching stat for ${path}:`, errorText(e));
    return null;
  }
}

export async function getFileLastModifiedDate(path: string): Promise<Date | null> {
  try {
    return (await getFileMetaData(path))?.mtime ?? null;
  } catch (e) {
    console.error(`Error fetching stat for ${path}:`, errorText(e));
    return null;
  }
}

/** Last-access time of the recording, asked through the platform handler. */
export async function getTimestamp(file: MediaFile): Promise<Date | null> {
  let accessed: Date | null = null;
  try {
    accessed = (await getHandler().getFileMetaData(file.path))?.atime ?? null;
  } catch (e) {
    console.error(`Error fetching stat for ${file.path}:`, errorText(e));
  }
  if (!accessed) console.log('Could not find metadata for file: ' + file.path);
  return accessed;
}

/**
 * Removes the recording, its WAV conversion and its cleaned copy. Stops at
 * the first removal that fails; the backup copy is never touched.
 */
export async function deleteFile(file: MediaFile): Promise<boolean> {
  for (const path of [file.originalPath, file.transformedPath, file.cleanedPath]) {
    try {
      if (!(await fsService.exists(path))) continue;
      await fsService.remove(path);
    } catch (e) {
      console.error(`Error delete file for ${file.path}:`, errorText(e));
      return false;
    }
  }
  return true;
}

/**
 * The files a deleted recording leaves behind in the cache directory: the
 * recording and the recorder's side folders when the app made it (it lies in
 * the recordings directory), and the copies derived from it in the WAV
 * directory. A file imported from elsewhere stays where it is.
 */
export async function recordingLeftovers(file: MediaFile): Promise<string[]> {
  const paths: string[] = [];
  if (file.path.startsWith(await getRecordingsDir())) paths.push(file.path, file.path + '.qma', file.path + '.temp');
  paths.push(file.transformedPath, file.cleanedPath, file.backupPath);
  return paths;
}

/**
 * Removes a deleted recording's files (folders with what they hold). Every
 * path is tried; answers the failures, each logged as an error.
 */
export async function deleteRecordingFiles(file: MediaFile): Promise<string[]> {
  const failures: string[] = [];
  for (const path of await recordingLeftovers(file)) {
    try {
      if (!(await fsService.exists(path))) continue;
      await fsService.remove(path, true);
    } catch (e) {
      const failure = `Could not delete ${path}: ${errorText(e)}`;
      console.error(failure);
      failures.push(failure);
    }
  }
  return failures;
}
