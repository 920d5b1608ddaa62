import { describe, expect, it } from 'vitest';
import { MediaFile } from './media-file';
import { isNoSuchTableError, MissingCapturePermission, NoSuchTableError, RecordingError } from './errors';

const C = '/home/me/.cache/com.palewick.ostrel';
const WAV = `${C}/16-bit-wav/`;

describe('MediaFile', () => {
  it('derives every path of a new recording', () => {
    const f = new MediaFile(`${C}/recordings/new-1733900249225.mp3`, WAV);
    expect(f).toMatchObject({
      path: `${C}/recordings/new-1733900249225.mp3`,
      name: 'new-1733900249225',
      fileName: 'new-1733900249225.mp3',
      transformedPath: `${WAV}new-1733900249225-tmp.wav`,
      cleanedPath: `${WAV}new-1733900249225-tmp.mp3`,
      backupPath: `${WAV}new-1733900249225-bak.mp3`,
      assetUrl: `asset://localhost/${C}/recordings/new-1733900249225.mp3`,
      blobUrl: null,
    });
    expect(f.assetUrl).toContain('localhost//home');
  });

  it('names a file by the text before its first dot', () => {
    const f = new MediaFile('/x/team.sync.mp3', WAV);
    expect(f.name).toBe('team');
    expect(f.transformedPath).toMatch(new RegExp(`^${WAV}team-[0-9a-f]{12}-tmp\\.wav$`));
    expect(new MediaFile('/x/README', WAV).name).toBe('README');
  });

  // Working files are shared only by the same file.
  it.each([
    ['the same name in two folders', '/home/me/Music/interview.mp3', '/home/me/Downloads/interview.mp3'],
    ['names equal up to the first dot', '/x/talk.part1.mp3', '/x/talk.part2.mp3'],
    ['a stray name beside a recording', `${C}/recordings/new-5.x`, `${C}/recordings/new-5.mp3`],
    ['a recording name outside the recordings folder', '/home/me/new-5.mp3', `${C}/recordings/new-5.mp3`],
    ['dot files', '/x/.a.mp3', '/x/.b.mp3'],
  ])('gives %s working files of their own', (_, a, b) => {
    const [fa, fb] = [new MediaFile(a, WAV), new MediaFile(b, WAV)];
    for (const key of ['transformedPath', 'cleanedPath', 'backupPath'] as const) {
      expect(fa[key]).not.toBe(fb[key]);
      expect(fa[key].startsWith(WAV)).toBe(true);
      expect(new MediaFile(a, WAV)[key]).toBe(fa[key]);
    }
  });

  it.each([
    ['a recording of the app', `${C}/recordings/new-1733900249225.mp3`, 'new-1733900249225'],
    ['an imported file', '/home/me/Downloads/interview.mp3', /^interview-[0-9a-f]{12}$/],
    ['a name without a dot', '/x/README', /^README-[0-9a-f]{12}$/],
    ['a long name, cut to fit', `/x/${'\u00e9'.repeat(200)}.mp3`, new RegExp(`^${'\u00e9'.repeat(48)}-[0-9a-f]{12}$`)],
  ])('names the working files of %s', (_, path, stem) => {
    const f = new MediaFile(path, WAV);
    const got = f.transformedPath.slice(WAV.length, -'-tmp.wav'.length);
    if (typeof stem === 'string') expect(got).toBe(stem);
    else expect(got).toMatch(stem);
    expect(f.cleanedPath).toBe(`${WAV}${got}-tmp.mp3`);
    expect(f.backupPath).toBe(`${WAV}${got}-bak.mp3`);
  });

  it.each(['/x/my talk.mp3', '/x/100%.mp3', '/x/a#b.mp3', '/x/what?.mp3', '/x/caf\u00e9.mp3'])(
    'keeps path and file name of %s unchanged',
    (path) => {
      const f = new MediaFile(path, WAV);
      expect(f.path).toBe(path);
      expect(f.fileName).toBe(path.slice(3));
    },
  );

  it('escapes a space in the URL', () => {
    expect(new MediaFile('/x/my talk.mp3', WAV).url.href).toBe('file:///x/my%20talk.mp3');
  });

  it('writes the stored members in order and reads back only the original path', () => {
    const f = new MediaFile('/old/recordings/a.mp3', '/old/16-bit-wav/');
    const json = JSON.parse(JSON.stringify(f));
    expect(Object.keys(json)).toEqual([
      'blobUrl',
      'originalPath',
      'url',
      'transformedPath',
      'cleanedPath',
      'backupPath',
    ]);
    expect(json.url).toBe('file:///old/recordings/a.mp3');
    const back = MediaFile.fromJSON(json, WAV);
    expect(back.transformedPath).toBe(new MediaFile('/old/recordings/a.mp3', WAV).transformedPath);
    // Stored rows of the app's recordings keep the names their working files have today.
    const recording = MediaFile.fromJSON({ originalPath: `${C}/recordings/new-1.mp3` }, WAV);
    expect(recording.transformedPath).toBe(`${WAV}new-1-tmp.wav`);
  });
});

describe('error kinds', () => {
  it('NoSuchTableError carries the table and a default message', () => {
    const e = new NoSuchTableError('transcript');
    expect(e.message).toBe('No such table: transcript');
    expect(e.name).toBe('NoSuchTableError');
    expect(isNoSuchTableError(e)).toBe(true);
    expect(isNoSuchTableError({ table: 'x' })).toBe(true);
    expect(isNoSuchTableError(new Error('no such table: transcript'))).toBe(false);
  });

  it('MissingCapturePermission is a recording error', () => {
    const e = new MissingCapturePermission();
    expect(e).toBeInstanceOf(RecordingError);
    expect(e.message).toBe('Needs screen capture permission');
  });
});
