import type { FileInfo } from '@ostrel/common';
import { errorText, getHandler, type MediaFile } from '@ostrel/sharedlib';
import { getRecordingsDir } from './directories';
import { fsService, type RawFileInfo } from './services';

const RECORDINGS_SEGMENT = '/recordings/';
const NOT_FOUND = 'No such file or directory (os error 2)';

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
 * Metadata of a recording, looked up below the current recordings directory
 * whatever directory the stored path names (the cache directory may move).
 */
export async function getFileMetaData(path: string): Promise<FileInfo | null> {
  const parts = path.split(RECORDINGS_SEGMENT);
  if (parts.length < 2) return null;
  let asked = parts[1];
  try {
    // The directory already ends in "/"; a doubled slash could trip the shell's scope match.
    asked = (await getRecordingsDir()) + parts[1];
    return toFileInfo(await fsService.stat(asked));
  } catch (e) {
    if (errorText(e).includes(NOT_FOUND)) return null;
    console.error(`Error fetching stat for ${asked}:`, errorText(e));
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
