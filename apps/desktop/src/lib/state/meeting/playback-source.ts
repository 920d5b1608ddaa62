// Where the meeting window's player plays the open recording from: the
// platform's stream when it has one, else the file's asset URL. A file the
// user brought in that can no longer be read plays nothing, and the user is
// told why and what to do.
import { isUnavailableFileError, type MediaFile, type SharedLibHandler } from '@ostrel/sharedlib';

/** The player's source for `file`; undefined when there is nothing it could play. */
export async function playbackSource(
  file: MediaFile,
  platform: Pick<SharedLibHandler, 'getPlaybackUrl'>,
): Promise<string | undefined> {
  if (!file.assetUrl) return undefined;
  if (!platform.getPlaybackUrl) return file.assetUrl;
  try {
    return await platform.getPlaybackUrl(file);
  } catch (e) {
    if (isUnavailableFileError(e)) {
      console.error(e.message);
      return undefined;
    }
    console.warn('Could not stream the recording, playing its asset URL:', e);
    return file.assetUrl;
  }
}
