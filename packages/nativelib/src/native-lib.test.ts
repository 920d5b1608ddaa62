import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaFile } from '@ostrel/sharedlib';
import { NativeLib } from './native-lib';
import { ensureAllDirectories, getRecordingsDir, getWaveDir } from './directories';
import { deleteFile, getFileLastModifiedDate, getFileMetaData, getTimestamp, statRecording } from './files';
import { installFakeShell, type FakeShell } from '../test/fake-shell';
import { setHandler } from '@ostrel/sharedlib';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

describe('NativeLib', () => {
  it('refuses store and secret operations before initialize', async () => {
    const lib = new NativeLib();
    const text = 'BrowserLib has not been initialized. Call initialize() first.';
    await expect(lib.loadDurableStore('.settings.dat')).rejects.toThrow(text);
    await expect(lib.getSecret('api-key')).rejects.toThrow(text);
    await expect(lib.setSecret('api-key', 'v')).rejects.toThrow(text);
    await expect(lib.deleteSecret('api-key')).rejects.toThrow(text);
  });

  it('fails to initialize without the shell', async () => {
    shell.uninstall();
    await expect(new NativeLib().initialize()).rejects.toThrow('Browser environment or localStorage not available.');
  });

  it('opens a file once and writes it only on save', async () => {
    const lib = new NativeLib();
    await lib.initialize();
    const a = await lib.loadDurableStore('.x.dat');
    expect(await lib.loadDurableStore('.x.dat')).toBe(a);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:store|load')).toHaveLength(1);
    await a.set('k', { v: 1 });
    expect(await a.get('k')).toEqual({ v: 1 });
    expect(await a.get('missing')).toBeUndefined();
    expect(shell.files.has('.x.dat')).toBe(false);
    await a.save();
    expect(shell.files.get('.x.dat')).toEqual({ k: { v: 1 } });
    expect(await a.entries()).toEqual([['k', { v: 1 }]]);
    expect(await a.delete('k')).toBe(true);
  });

  it('reads a missing secret as null and surfaces a locked keyring as an error', async () => {
    const lib = new NativeLib();
    await lib.initialize();
    expect(await lib.getSecret('api-key')).toBeNull();
    await lib.setSecret('api-key', 'sk-1');
    expect(await lib.getSecret('api-key')).toBe('sk-1');
    shell.keyringLocked = true;
    await expect(lib.getSecret('api-key')).rejects.toThrow(/^credential store unavailable/);
  });
});

describe('cache directories', () => {
  it('resolves both directories with a trailing slash and creates them', async () => {
    const C = shell.cacheDir;
    expect(await getRecordingsDir()).toBe(`${C}/recordings/`);
    expect(await getWaveDir()).toBe(`${C}/16-bit-wav/`);
    await ensureAllDirectories();
    const mkdirs = shell.calls.filter((c) => c.cmd === 'plugin:fs|mkdir');
    expect(mkdirs.map((c) => c.args)).toEqual([
      { path: `${C}/16-bit-wav/`, options: { recursive: true } },
      { path: `${C}/recordings/`, options: { recursive: true } },
    ]);
  });
});

describe('file functions', () => {
  it('finds a recording under the current recordings directory whatever the stored path says', async () => {
    shell.disk.add(`${shell.cacheDir}/recordings/new-1.mp3`);
    const info = await getFileMetaData('/Users/old/Library/Caches/x/recordings/new-1.mp3');
    expect(info).toMatchObject({ size: 42, mtime: new Date(1_700_000_000_000), atime: new Date(1_700_000_500_000) });
    expect(await getFileLastModifiedDate('/elsewhere/recordings/new-1.mp3')).toEqual(new Date(1_700_000_000_000));
  });

  // The cache itself may lie below a folder called "recordings".
  it.each([
    ['a path in the recordings directory', '/mnt/recordings/.cache/o', 'R/talk.part1.mp3', 'R/talk.part1.mp3'],
    [
      'a recording of a moved cache',
      '/mnt/recordings/.cache/o',
      '/home/old/.cache/o/recordings/new-1.mp3',
      'R/new-1.mp3',
    ],
    [
      'a side file of a moved cache',
      '/c',
      '/a/recordings/b/recordings/new-1.mp3.temp/mic.wav',
      'R/new-1.mp3.temp/mic.wav',
    ],
    ['a file of a user folder called recordings', '/c', '/home/me/recordings/talk.mp3', null],
    ['a recording name below such a folder', '/c', '/home/me/recordings/sub/new-1.mp3', null],
    ['a file elsewhere', '/c', '/home/me/Music/new-1.mp3', null],
  ])('looks %s up where it lies now', async (_, cache, path, asked) => {
    shell.cacheDir = cache;
    const R = `${cache}/recordings`;
    for (const p of ['R/talk.part1.mp3', 'R/talk.mp3', 'R/new-1.mp3', 'R/new-1.mp3.temp/mic.wav']) {
      shell.disk.add(p.replace('R', R));
    }
    const info = await getFileMetaData(path.replace('R', R));
    const stats = shell.calls.filter((c) => c.cmd === 'plugin:fs|stat').map((c) => c.args.path);
    expect(stats).toEqual(asked === null ? [] : [asked.replace('R', R)]);
    expect(info === null).toBe(asked === null);
  });

  it('gives nothing for missing files, unlogged', async () => {
    expect(await getFileMetaData('/x/recordings/new-2.mp3')).toBeNull();
    expect(await statRecording(`${shell.cacheDir}/recordings/new-2.mp3`)).toBeNull();
    expect(console.error).not.toHaveBeenCalled();
  });

  it('logs other stat failures and gives nothing; the definite lookup rejects instead', async () => {
    shell.statFailure = 'Permission denied (os error 13)';
    const asked = `${shell.cacheDir}/recordings/new-1.mp3`;
    expect(await getFileMetaData('/x/recordings/new-1.mp3')).toBeNull();
    expect(console.error).toHaveBeenCalledWith(`Error fetching stat for ${asked}:`, 'Permission denied (os error 13)');
    await expect(statRecording(asked)).rejects.toThrow(`Could not look at ${asked}: Permission denied (os error 13)`);
  });

  it('getTimestamp asks the handler and logs when there is no access time', async () => {
    const lib = new NativeLib();
    await lib.initialize();
    setHandler(lib);
    const wav = await getWaveDir();
    shell.disk.add(`${shell.cacheDir}/recordings/new-1.mp3`);
    expect(await getTimestamp(new MediaFile('/x/recordings/new-1.mp3', wav))).toEqual(new Date(1_700_000_500_000));
    expect(await getTimestamp(new MediaFile('/x/dropped.mp3', wav))).toBeNull();
    expect(console.log).toHaveBeenCalledWith('Could not find metadata for file: /x/dropped.mp3');
  });

  it('deletes the recording and its derived files, skipping missing ones', async () => {
    const file = new MediaFile(`${shell.cacheDir}/recordings/r.mp3`, await getWaveDir());
    shell.disk.add(file.originalPath);
    shell.disk.add(file.cleanedPath);
    shell.disk.add(file.backupPath);
    expect(await deleteFile(file)).toBe(true);
    expect([...shell.disk]).toEqual([file.backupPath]);
  });

  it('stops at the first failed removal and gives false', async () => {
    const file = new MediaFile(`${shell.cacheDir}/recordings/r.mp3`, await getWaveDir());
    for (const p of [file.originalPath, file.transformedPath, file.cleanedPath]) shell.disk.add(p);
    shell.failRemove.add(file.transformedPath);
    expect(await deleteFile(file)).toBe(false);
    expect(shell.disk.has(file.originalPath)).toBe(false);
    expect(shell.disk.has(file.cleanedPath)).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      `Error delete file for ${file.path}:`,
      'Permission denied (os error 13)',
    );
  });
});
