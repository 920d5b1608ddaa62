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
    expect(f.transformedPath).toBe(`${WAV}team-tmp.wav`);
    expect(new MediaFile('/x/README', WAV).name).toBe('README');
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
    expect(Object.keys(json)).toEqual(['blobUrl', 'originalPath', 'url', 'transformedPath', 'cleanedPath', 'backupPath']);
    expect(json.url).toBe('file:///old/recordings/a.mp3');
    const back = MediaFile.fromJSON(json, WAV);
    expect(back.transformedPath).toBe(`${WAV}a-tmp.wav`);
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
