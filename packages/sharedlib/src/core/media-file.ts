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
    this.transformedPath = `${waveDir}${this.name}-tmp.wav`;
    this.cleanedPath = `${waveDir}${this.name}-tmp.mp3`;
    this.backupPath = `${waveDir}${this.name}-bak.mp3`;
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
