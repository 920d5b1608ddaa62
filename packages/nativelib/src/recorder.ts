// The recording companions: `sondrel` records system audio and the
// microphone into side files next to the recording, ffmpeg mixes them into
// the recording's MP3 or converts the live WAV side files for recognition,
// ffprobe measures durations. Nothing can kill a companion program, so a
// recorder ends only by the newline of `stopRecording` (or by itself).
import type { RecordingInfo } from '@ostrel/common';
import {
  errorText,
  getHandler,
  MissingCapturePermission,
  SIDE_TRACKS,
  sideTrackPaths,
  sleep,
  type MediaFile,
  type RecorderExit,
  type RecordingProbe,
  type RecoverySource,
} from '@ostrel/sharedlib';
import { execute, spawn, type Child, type ChildExit } from './companion';
import { statRecording } from './files';

const SONDREL = 'binaries/sondrel';
const FFMPEG = 'binaries/ffmpeg';
const FFPROBE = 'binaries/ffprobe';
const NO_PERMISSION = 'No screen capture permission';

const MP3_FILTER =
  '[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest';
const TO_MP3 = ['-c:a', 'libmp3lame', '-b:a', '192k'];
const WAV_FILTER = '[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]';

/**
 * The demuxers ffmpeg and ffprobe may use for an input (WAV, MP3, the MP4
 * family, Ogg, FLAC, Matroska/WebM, raw AAC), and the file protocol only: a
 * playlist planted where a recording belongs cannot make them read any other
 * file. The shell accepts the command lines only in this form.
 */
export const INPUT_FORMATS = 'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac';
const input = (path: string) => ['-format_whitelist', INPUT_FORMATS, '-protocol_whitelist', 'file', '-i', path];

const FILE_CHECK_INTERVAL_MS = 500;
/** How long a stop waits for the recorder to finish its files and end. */
export const RECORDER_EXIT_TIMEOUT_MS = 30_000;

export const sideFiles = (path: string) => ({
  sysM4a: path + '.qma/sys.m4a',
  micM4a: path + '.qma/mic.m4a',
  sysWav: path + '.temp/sys.wav',
  micWav: path + '.temp/mic.wav',
});

// ---- progress -------------------------------------------------------------

const SIZE = /size=(\d+(?:\.\d+)?)kB/;
const TIME = /time=(\d\d:\d\d:\d\d\.\d{2,3})(?!\d)/;
const BITRATE = /bitrate=(\d+(?:\.\d+)?)kbits\/s/;

/** One progress report of the recorder, or null (logged) for any other piece. */
export function parseRecordingLog(line: string): RecordingInfo | null {
  const size = SIZE.exec(line);
  const time = TIME.exec(line);
  const bitrate = BITRATE.exec(line);
  if (!size || !time || !bitrate) {
    console.log('Failed to parse log line:', line);
    return null;
  }
  return { size_kb: Number(size[1]), time: time[1], bitrate_kbs: Number(bitrate[1]) };
}

// ---- devices --------------------------------------------------------------

/** Device display names mapped to their position in the recorder's list. */
export async function getAvailableDevicesMap(): Promise<Record<string, number>> {
  const { code, stdout, stderr } = await execute(SONDREL, ['devices']);
  if (stdout.includes(NO_PERMISSION)) throw new MissingCapturePermission();
  console.log('Sondrel devices data received: ' + stdout);
  const line = stdout
    .split('\n')
    .filter((l) => l.startsWith('['))
    .pop();
  if (line === undefined) {
    // A recorder that failed says why (no sound server, for one); that is
    // the caller's to report, not an output to parse.
    const reason = (stderr ?? '').trim();
    if (code !== 0 && reason !== '') throw new Error(reason);
    console.error('Unable to parse device array from Sondrel');
    throw new Error('Unable to parse device array');
  }
  const list: unknown = JSON.parse(line);
  if (!Array.isArray(list)) {
    console.error('Unable to parse device array from Sondrel');
    throw new Error('Unable to parse device array');
  }
  const map: Record<string, number> = {};
  list.forEach((device, position) => {
    const name = (device as { localizedName?: unknown } | null)?.localizedName;
    if (typeof name === 'string') map[name] = position;
  });
  return map;
}

// ---- recording ------------------------------------------------------------

/** How a recorder ended before it was asked to stop. */
export type { RecorderExit };

/** A running `sondrel`, as `startRecording` answers it. */
export class RunningRecorder implements Child {
  pid = -1;
  /** Set once the process has ended. */
  exitStatus: ChildExit | null = null;
  /** Set once `stopRecording` has begun; an end after that is expected. */
  stopRequested = false;
  /** The last line it wrote that was not a progress report. */
  lastLine = '';
  private child: Child | undefined;
  private readonly ended: Promise<ChildExit>;
  private resolveEnded!: (exit: ChildExit) => void;

  constructor() {
    this.ended = new Promise((resolve) => (this.resolveEnded = resolve));
  }

  attach(child: Child): void {
    this.child = child;
    this.pid = child.pid;
  }

  markEnded(exit: ChildExit): void {
    if (this.exitStatus) return;
    this.exitStatus = exit;
    this.resolveEnded(exit);
  }

  write(buffer: string | number[]): Promise<void> {
    if (!this.child) return Promise.reject(new Error('The recorder has not started'));
    return this.child.write(buffer);
  }

  /** Resolves with the exit status once the process has ended. */
  exited(): Promise<ChildExit> {
    return this.ended;
  }
}

/**
 * Spawns the recorder for `file` on `deviceName`. Completes once it runs;
 * `onData` receives every progress report, `onExit` an end before the stop.
 * `format` has no effect.
 */
export async function startRecording(
  file: MediaFile,
  format: string,
  deviceName: string,
  onData: (info: RecordingInfo) => void,
  onExit?: (exit: RecorderExit) => void,
): Promise<RunningRecorder> {
  void format;
  const args = [file.path, deviceName];
  console.log('Calling Sondrel with args: ', args);
  const recorder = new RunningRecorder();
  let started = false;
  let permissionMissing = false;

  const progress = (piece: string, prefix: string) => {
    const info = parseRecordingLog(piece);
    if (info) return onData(info);
    console.log(prefix + piece);
    if (piece.trim() !== '') recorder.lastLine = piece.trim();
  };

  // An end before the stop reaches the caller; so does one that came with the start.
  const reportEarlyEnd = () => {
    const exit = recorder.exitStatus;
    if (!exit || !started || recorder.stopRequested) return;
    const { lastLine } = recorder;
    console.error(
      `Recorder ended before the stop (code ${exit.code ?? 'none'}, signal ${exit.signal ?? 'none'})` +
        (lastLine ? ': ' + lastLine : ''),
    );
    onExit?.({ ...exit, lastLine });
  };

  const child = await spawn(SONDREL, args, {
    onStdout: (piece) => {
      if (piece.includes(NO_PERMISSION)) {
        if (started) console.error(new MissingCapturePermission().message);
        else permissionMissing = true;
        return;
      }
      progress(piece, 'Sondrel data received: ');
    },
    onStderr: (piece) => progress(piece, 'Sondrel data received '),
    onError: (message) => console.error('Sondrel error: ' + message),
    onClose: (exit) => {
      recorder.markEnded(exit);
      reportEarlyEnd();
    },
  });
  // Events that arrived before the answer have been handed over by now.
  recorder.attach(child);
  if (permissionMissing) throw new MissingCapturePermission();
  started = true;
  reportEarlyEnd();
  return recorder;
}

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/**
 * Stops the recorder with a newline on its standard input, waits until it
 * has ended (so its files are finished), then mixes the MP3. A recorder that
 * already ended is mixed at once. False when any step fails; the side files
 * stay either way.
 */
export async function stopRecording(child: RunningRecorder, file: MediaFile): Promise<boolean> {
  try {
    child.stopRequested = true;
    if (!child.exitStatus) {
      try {
        await child.write('\n');
      } catch (e) {
        // It may be ending on its own; the wait below decides.
        if (!child.exitStatus) console.warn('Could not write to the recorder:', e);
      }
    }
    console.log('Stopped recording:', child.pid);
    const exit = await withTimeout(
      child.exited(),
      RECORDER_EXIT_TIMEOUT_MS,
      `Recorder ${child.pid} did not end within ${RECORDER_EXIT_TIMEOUT_MS / 1000} s`,
    );
    if (exit.code !== 0) {
      console.warn(`Recorder ${child.pid} ended with code ${exit.code ?? 'none'}, signal ${exit.signal ?? 'none'}`);
    }
    await createMP3(file);
    return true;
  } catch (e) {
    console.error('Failed to stop recording:', e);
    return false;
  }
}

/**
 * Waits until the file's size is the same at two checks 500 ms apart. A
 * missing file keeps the size seen before; fails after `timeout` ms.
 */
export async function waitForFile(path: string, timeout = 10_000): Promise<void> {
  const checks = Math.max(1, Math.floor(timeout / FILE_CHECK_INTERVAL_MS));
  let lastSize: number | undefined;
  for (let i = 0; i < checks; i++) {
    const info = await getHandler().getFileMetaData(path);
    if (info) {
      if (info.size === lastSize) return;
      lastSize = info.size;
    }
    await sleep(FILE_CHECK_INTERVAL_MS);
  }
  throw new Error('File not ready: ' + path);
}

/** Mixes the side files of `file` into its MP3, once both are stable. */
export async function createMP3(file: MediaFile): Promise<void> {
  const path = file.path;
  const { sysM4a, micM4a } = sideFiles(path);
  await Promise.all([waitForFile(sysM4a), waitForFile(micM4a)]);
  await writeMp3(mixToMp3(sysM4a, micM4a, path), path);
}

/** ffmpeg's arguments that mix the system and microphone tracks into the MP3 `out`. */
function mixToMp3(sys: string, mic: string, out: string): string[] {
  return ['-y', ...input(sys), ...input(mic), '-filter_complex', MP3_FILTER, ...TO_MP3, out];
}

async function writeMp3(args: string[], path: string): Promise<void> {
  await runFfmpeg(args, 'Could not transform file to mp3 ' + path);
  console.log('Transformed aac to mp3 ' + path);
}

const TO_16K_MONO = ['-c:a', 'pcm_s16le', '-ar', '16000', '-ac', '1'];

/**
 * Converts `file` to 16 kHz mono 16-bit WAV in the WAV folder: from its live
 * WAV side files while the recorder made them, else (an imported file, or a
 * recording whose side files are gone) from the file itself, which is only
 * read. Nothing is written beside the file.
 */
export async function create16bitWav(file: MediaFile): Promise<void> {
  const path = file.path;
  const { sysWav, micWav } = sideFiles(path);
  const out = file.transformedPath;
  const handler = getHandler();
  // Metadata is found only below the recordings folder, so an import never has side files.
  const [sys, mic] = await Promise.all([handler.getFileMetaData(sysWav), handler.getFileMetaData(micWav)]);
  const args =
    sys && mic
      ? ['-y', ...input(sysWav), ...input(micWav), '-filter_complex', WAV_FILTER, '-map', '[out]', ...TO_16K_MONO, out]
      : ['-y', ...input(path), ...TO_16K_MONO, out];
  await runFfmpeg(args, 'Could not transform file ' + path);
  console.log('Transformed wav file to ' + out);
}

// ---- unfinished recordings --------------------------------------------------

/**
 * Seconds of audio in the recording and each side file; null when missing,
 * NaN when unreadable. Rejects when a file could not be looked up at all,
 * since "missing" lets the caller remove the meeting.
 */
export async function probeRecording(file: MediaFile): Promise<RecordingProbe> {
  const seconds = async (path: string): Promise<number | null> => {
    if (!(await statRecording(path))) return null;
    try {
      return await probeDuration(path);
    } catch (e) {
      console.warn(`Could not read ${path}:`, errorText(e));
      return NaN;
    }
  };
  const paths = sideTrackPaths(file.path);
  const [mp3, ...tracks] = await Promise.all([file.path, ...SIDE_TRACKS.map((t) => paths[t])].map(seconds));
  return {
    mp3,
    tracks: Object.fromEntries(SIDE_TRACKS.map((t, i) => [t, tracks[i]])) as RecordingProbe['tracks'],
  };
}

/** Mixes the MP3 from the side files the plan names, the way a stop does; one side alone is spread to stereo. */
export async function rebuildRecording(file: MediaFile, source: RecoverySource): Promise<void> {
  const path = file.path;
  const paths = sideTrackPaths(path);
  const args =
    source.kind === 'mix'
      ? mixToMp3(paths[source.sys], paths[source.mic], path)
      : ['-y', ...input(paths[source.track]), '-ac', '2', ...TO_MP3, path];
  await writeMp3(args, path);
}

async function runFfmpeg(args: string[], failure: string): Promise<void> {
  let result;
  try {
    result = await execute(FFMPEG, args);
  } catch (e) {
    // The shell refused or could not start it (a side file outside the allowed folders, no ffmpeg).
    console.error(e);
    throw new Error(failure);
  }
  if (result.code !== 0) {
    console.error(result.stderr);
    throw new Error(failure);
  }
}

/** The duration of `file` in seconds; NaN when ffprobe names none. */
export function getDuration(file: MediaFile): Promise<number> {
  return probeDuration(file.path);
}

function probeDuration(path: string): Promise<number> {
  const args = [...input(path), '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1:nokey=1'];
  let output = '';
  return new Promise<number>((resolve, reject) => {
    spawn(FFPROBE, args, {
      onStdout: (piece) => {
        output += piece;
      },
      onError: (message) => reject(new Error(message)),
      onClose: () => resolve(parseFloat(output)),
    }).catch(reject);
  });
}
