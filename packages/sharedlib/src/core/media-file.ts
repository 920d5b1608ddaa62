import { textPieces } from '@ostrel/toolslib';
import { getHandler } from './handler';

export interface MediaFileJSON {
  blobUrl: null;
  originalPath: string;
  url: string;
  transformedPath: string;
  cleanedPath: string;
  backupPath: string;
}

// "%", "#" and "?" would otherwise be read as escapes, fragment or query and
// the file's path (its transcript's key) would no longer match the file.
function escapeForFileUrl(path: string): string {
  return path.replace(/%/g, '%25').replace(/#/g, '%23').replace(/\?/g, '%3F');
}

/** What "new meeting" names its recordings: unique by their epoch milliseconds. */
const APP_RECORDING = /^new-\d+\.mp3$/;
/** Room left for the rest of a working file's name within the usual 255-byte limit. */
const MAX_STEM_BYTES = 96;
const utf8 = new TextEncoder();

/** The recordings folder lies beside the WAV folder in the cache directory. */
function recordingsDirBeside(waveDir: string): string {
  return waveDir.replace(/[^/]*\/?$/, 'recordings/');
}

/** 48 bits of two FNV-style lanes over the path's UTF-8 bytes, as 12 hex digits. */
function pathHash(path: string): string {
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  for (const byte of utf8.encode(path)) {
    a = Math.imul(a ^ byte, 0x01000193);
    b = Math.imul(b ^ byte, 0x5bd1e995);
  }
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 16).toString(16).padStart(4, '0');
}

/**
 * The stem of a file's working files in the WAV folder. A recording the app
 * made keeps its own name; any other file (two "interview.mp3" from two
 * folders, "talk.part1.mp3" beside "talk.part2.mp3") gets its name and a
 * hash of its full path, so no two files share a working file.
 */
function workingStem(path: string, fileName: string, name: string, waveDir: string): string {
  const dir = path.slice(0, path.length - fileName.length);
  if (APP_RECORDING.test(fileName) && dir === recordingsDirBeside(waveDir)) return name;
  // At most 3 bytes per UTF-16 unit: short names need no count.
  const stem = name.length * 3 <= MAX_STEM_BYTES ? name : textPieces(name, MAX_STEM_BYTES)[0];
  return `${stem}-${pathHash(path)}`;
}

/** A media file with the paths derived from it in the WAV directory. */
export class MediaFile {
  readonly originalPath: string;
  readonly url: URL;
  readonly path: string;
  readonly fileName: string;
  readonly name: string;
  readonly transformedPath: string;
  readonly cleanedPath: string;
  readonly backupPath: string;
  readonly assetUrl: string;
  readonly blobUrl: null = null;

  constructor(path: string, waveDir: string) {
    this.originalPath = path;
    this.url = new URL('file://' + escapeForFileUrl(path));
    this.path = decodeURIComponent(this.url.pathname);
    const lastSegment = this.url.pathname.slice(this.url.pathname.lastIndexOf('/') + 1);
    this.fileName = decodeURIComponent(lastSegment);
    const dot = this.fileName.indexOf('.');
    this.name = dot === -1 ? this.fileName : this.fileName.slice(0, dot);
    const stem = workingStem(this.path, this.fileName, this.name, waveDir);
    this.transformedPath = `${waveDir}${stem}-tmp.wav`;
    this.cleanedPath = `${waveDir}${stem}-tmp.mp3`;
    this.backupPath = `${waveDir}${stem}-bak.mp3`;
    this.assetUrl = 'asset://localhost/' + this.path;
  }

  /** Asks the platform handler for the WAV directory. */
  static async create(path: string): Promise<MediaFile> {
    return new MediaFile(path, await getHandler().getWaveDir());
  }

  /** Only the original path is kept; the rest is derived again. */
  static fromJSON(json: Pick<MediaFileJSON, 'originalPath'>, waveDir: string): MediaFile {
    return new MediaFile(json.originalPath, waveDir);
  }

  toJSON(): MediaFileJSON {
    return {
      blobUrl: null,
      originalPath: this.originalPath,
      url: this.url.href,
      transformedPath: this.transformedPath,
      cleanedPath: this.cleanedPath,
      backupPath: this.backupPath,
    };
  }
}
