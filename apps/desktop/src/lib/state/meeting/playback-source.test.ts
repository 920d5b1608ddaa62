import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaFile, UnavailableFileError } from '@ostrel/sharedlib';
import { playbackSource } from './playback-source';

const file = new MediaFile('/home/me/Downloads/Team sync.mp3', '/cache/16-bit-wav/');
let errors: string[];
let warnings: string[];
beforeEach(() => {
  errors = [];
  warnings = [];
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void errors.push(a.map(String).join(' ')));
  vi.spyOn(console, 'warn').mockImplementation((...a: unknown[]) => void warnings.push(a.map(String).join(' ')));
});
afterEach(() => vi.restoreAllMocks());

describe("the player's source", () => {
  it.each([
    ['the stream', async () => 'http://127.0.0.1:4000/media/s/x.mp3', 'http://127.0.0.1:4000/media/s/x.mp3', [], 0],
    [
      'a file that can no longer be read: nothing, and one error line saying so',
      async () => {
        throw new UnavailableFileError(file.path, 'missing', file.fileName);
      },
      undefined,
      ['"Team sync.mp3" was moved or deleted: drop it again'],
      0,
    ],
    [
      'any other failure: the asset URL, logged',
      async () => {
        throw new Error('streaming media is not available in this run');
      },
      file.assetUrl,
      [],
      1,
    ],
  ])('%s', async (_, getPlaybackUrl, source, errorLines, warned) => {
    expect(await playbackSource(file, { getPlaybackUrl })).toBe(source);
    expect(errors).toEqual(errorLines);
    expect(warnings).toHaveLength(warned);
  });
});
