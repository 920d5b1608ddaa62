import { fsService, pathService } from './services';

export const RECORDINGS_DIR = 'recordings/';
export const WAV_DIR = '16-bit-wav/';

export async function getAppCacheDir(): Promise<string> {
  return pathService.resolveDirectory('AppCache');
}

/** Absolute recordings directory, ending in "/". */
export async function getRecordingsDir(): Promise<string> {
  return `${await getAppCacheDir()}/${RECORDINGS_DIR}`;
}

/** Absolute 16 kHz WAV directory, ending in "/". */
export async function getWaveDir(): Promise<string> {
  return `${await getAppCacheDir()}/${WAV_DIR}`;
}

/** Creates both cache directories at once, with any missing parents. */
export async function ensureAllDirectories(): Promise<void> {
  const cacheDir = await getAppCacheDir();
  await Promise.all([WAV_DIR, RECORDINGS_DIR].map((dir) => fsService.mkdir(`${cacheDir}/${dir}`, true)));
}

/** Where the speech model is looked for: the resource directory's models folder, then the user's (where `make run` fetches it). */
export async function getSpeechModelFolders(): Promise<string[]> {
  const [resource, data] = await Promise.all([
    pathService.resolveDirectory('Resource'),
    pathService.resolveDirectory('AppData'),
  ]);
  return [`${resource}/resources/models`, `${data}/models`];
}
