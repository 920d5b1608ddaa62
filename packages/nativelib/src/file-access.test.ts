// A file the user dropped in that can no longer be read: playing, measuring
// and converting it for "Redo transcription" fail with a line that says why and
// what to do, the path going to the log; deleting its meeting makes the
// shell forget it. The app's own recordings keep their plain failures.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isUnavailableFileError, MediaFile, setHandler } from '@ostrel/sharedlib';
import { installFakeShell, type FakeShell } from '../test/fake-shell';
import { NativeLib } from './native-lib';
import { forgetImportedFile } from './file-access';

const CACHE = '/home/me/.cache/com.palewick.ostrel';
const WAV = `${CACHE}/16-bit-wav/`;
const IMPORTED = '/home/me/Downloads/Team sync.mp3';
const RECORDING = `${CACHE}/recordings/new-1700000000000.mp3`;

let shell: FakeShell;
let lib: NativeLib;
let warnings: string[];

beforeEach(async () => {
  shell = installFakeShell();
  shell.cacheDir = CACHE;
  warnings = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation((...a: unknown[]) => void warnings.push(a.map(String).join(' ')));
  lib = new NativeLib();
  await lib.initialize();
  setHandler(lib);
  // ffmpeg fails on anything it cannot read, as it does when the file is gone;
  // ffprobe then prints no duration.
  shell.programs.execute = () => ({ code: 1, stderr: 'No such file or directory' });
  shell.programs.spawn = (child) => queueMicrotask(() => child.exit(1));
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

const media = (path: string) => new MediaFile(path, WAV);

describe('a dropped file that can no longer be read', () => {
  it.each([
    ['moved or deleted', 'missing', '"Team sync.mp3" was moved or deleted: drop it again'],
    ['made unreadable', 'unreadable', '"Team sync.mp3" cannot be read: check its permissions'],
    ['never recorded by the shell (dropped into the previous version)', 'not allowed', 'Ostrel can no longer open "Team sync.mp3": drop it again'],
  ])('%s: playing, measuring and converting say so, the path goes to the log', async (_, state, line) => {
    shell.mediaStates.set(IMPORTED, state);
    const file = media(IMPORTED);
    for (const attempt of [lib.getPlaybackUrl(file), lib.getDuration(file), lib.create16bitWav(file)]) {
      const failure = await attempt.then(
        () => null,
        (e: unknown) => e,
      );
      expect(isUnavailableFileError(failure)).toBe(true);
      expect((failure as Error).message).toBe(line);
    }
    expect(warnings.filter((w) => w.endsWith(`: ${IMPORTED}`))).toHaveLength(3);
  });

  it('plays and converts as before while it can be read; a failure for another reason keeps its text', async () => {
    expect(await lib.getPlaybackUrl(media(IMPORTED))).toBe(`http://127.0.0.1:4000/media/secret${IMPORTED}`);
    expect(await lib.getDuration(media(IMPORTED))).toBeNaN();
    await expect(lib.create16bitWav(media(IMPORTED))).rejects.toThrow(new Error(`Could not transform file ${IMPORTED}`));
  });

  it("leaves the app's own recordings to their plain failures, without asking the shell", async () => {
    shell.mediaStates.set(RECORDING, 'missing');
    await expect(lib.getPlaybackUrl(media(RECORDING))).rejects.toThrow(`no such file: ${RECORDING}`);
    await expect(lib.create16bitWav(media(RECORDING))).rejects.toThrow(new Error(`Could not transform file ${RECORDING}`));
    expect(await lib.getDuration(media(RECORDING))).toBeNaN();
    expect(shell.calls.some((c) => c.cmd === 'plugin:media|file_state')).toBe(false);
  });
});

describe("forgetting a deleted meeting's file", () => {
  it('asks the shell to forget a dropped file, never a recording of the app', async () => {
    expect(await forgetImportedFile(media(IMPORTED))).toEqual([]);
    expect(await forgetImportedFile(media(RECORDING))).toEqual([]);
    expect(shell.forgotten).toEqual([IMPORTED]);
  });
});
