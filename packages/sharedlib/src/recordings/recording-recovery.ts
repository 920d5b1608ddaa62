// Recordings the app did not finish: a kill or a power cut during a
// recording leaves the audio in the recorder's side files and no MP3 (or
// half of one, when it came during the mix). At start each such recording is
// mixed into its MP3 the way a stop does it, measured, and its transcript
// resumed; a new meeting that never recorded anything is removed (its row,
// never a file), and only when a look at the disk said so. Files that cannot
// be read are left where they are.
import { get } from 'svelte/store';
import { withQuotedName } from '@ostrel/toolslib';
import { transcribePass } from './transcription-pass';
import { forgetRecording } from './delete-recording';
import { errorText } from '../core/errors';
import { getHandler } from '../core/handler';
import type { MediaFile } from '../core/media-file';
import { getTranscriptOutput } from './timecode';
import type { Transcript } from '../core/transcript';
import { transcripts as transcriptStore, transcriptsView, type TranscriptsStore } from './transcripts-store';
import type { RecordingProbe, RecoverySource, SideTrack } from '../core/handler-types';

export type { RecordingProbe, RecoverySource, SideTrack };

export const SIDE_TRACKS: readonly SideTrack[] = ['sysM4a', 'micM4a', 'sysWav', 'micWav'];

export const sideTrackPaths = (path: string): Record<SideTrack, string> => ({
  sysM4a: path + '.qma/sys.m4a',
  micM4a: path + '.qma/mic.m4a',
  sysWav: path + '.temp/sys.wav',
  micWav: path + '.temp/mic.wav',
});

export type RecoveryPlan =
  /** The MP3 is there and holds what the side files hold. */
  | { kind: 'whole' }
  /** Nothing to rebuild it from. */
  | { kind: 'nothing'; unreadable: SideTrack[] }
  | { kind: 'rebuild'; source: RecoverySource; seconds: number; unreadable: SideTrack[] };

/** An MP3 this much shorter than its side files was cut off while it was written. */
export const CUT_TOLERANCE_S = 1;
/** Less than this is a header without audio. */
const MIN_AUDIO_S = 0.05;

const hasAudio = (seconds: number | null): seconds is number =>
  seconds !== null && Number.isFinite(seconds) && seconds > MIN_AUDIO_S;

/** The AAC track, as the stop uses it, unless its WAV twin holds clearly more. */
function pickSide(probe: RecordingProbe, aac: SideTrack, wav: SideTrack): { track: SideTrack; seconds: number } | null {
  const a = probe.tracks[aac];
  const w = probe.tracks[wav];
  if (hasAudio(a) && (!hasAudio(w) || w <= a + CUT_TOLERANCE_S)) return { track: aac, seconds: a };
  if (hasAudio(w)) return { track: wav, seconds: w };
  return null;
}

export function planRecovery(probe: RecordingProbe): RecoveryPlan {
  const unreadable = SIDE_TRACKS.filter((t) => probe.tracks[t] !== null && !hasAudio(probe.tracks[t]));
  const sys = pickSide(probe, 'sysM4a', 'sysWav');
  const mic = pickSide(probe, 'micM4a', 'micWav');
  const seconds = Math.max(sys?.seconds ?? 0, mic?.seconds ?? 0);
  const mp3 = probe.mp3;
  if (!sys && !mic) return mp3 !== null && hasAudio(mp3) ? { kind: 'whole' } : { kind: 'nothing', unreadable };
  if (hasAudio(mp3) && mp3 >= seconds - CUT_TOLERANCE_S) return { kind: 'whole' };
  const source: RecoverySource =
    sys && mic ? { kind: 'mix', sys: sys.track, mic: mic.track } : { kind: 'single', track: (sys ?? mic)!.track };
  return { kind: 'rebuild', source, seconds, unreadable };
}

/** A meeting made by "new meeting" that holds nothing: no recording, no name, no lines, no minutes. */
export function isUnrecordedNewMeeting(t: Transcript, recordingsDir: string, anythingOnDisk: boolean): boolean {
  if (anythingOnDisk || !t.file.path.startsWith(recordingsDir)) return false;
  if (!t.file.name.startsWith('new-') || t.name !== t.file.name) return false;
  if (typeof t.duration === 'number' && t.duration > 0) return false;
  return (t.rawOutput?.length ?? 0) === 0 && (t.editedOutput?.length ?? 0) === 0 && !t.meeting?.minutes;
}

/** Whether the recording or any of its side files exists. */
export function anythingOnDisk(probe: RecordingProbe): boolean {
  return probe.mp3 !== null || SIDE_TRACKS.some((t) => probe.tracks[t] !== null);
}

const NAMES: Record<SideTrack, string> = {
  sysM4a: 'system audio (AAC)',
  micM4a: 'microphone (AAC)',
  sysWav: 'system audio (WAV)',
  micWav: 'microphone (WAV)',
};

/** What a rebuild did, in one line for the log. */
export function describeRecovery(path: string, plan: RecoveryPlan): string {
  const kept = (unreadable: SideTrack[]) =>
    unreadable.length === 0 ? '' : `; could not read ${unreadable.map((t) => NAMES[t]).join(', ')}, left on disk`;
  switch (plan.kind) {
    case 'whole':
      return `The recording ${path} is whole`;
    case 'nothing':
      return `Could not recover ${path}: its side files hold no audio${kept(plan.unreadable)}`;
    case 'rebuild': {
      const from =
        plan.source.kind === 'mix'
          ? `${NAMES[plan.source.sys]} and ${NAMES[plan.source.mic]}`
          : `${NAMES[plan.source.track]} only`;
      return `Recovered ${path} (${plan.seconds.toFixed(1)} s) from ${from}${kept(plan.unreadable)}`;
    }
  }
}

/** Where a recovery stopped: looking at the files, rebuilding the MP3, or after that. */
export type RecoveryStep = 'look' | 'rebuild' | 'finish';

const RECOVERY_FAILED: Record<RecoveryStep, [string, string]> = {
  look: ['Could not read the files of ', ' (all kept): check their permissions'],
  rebuild: ['Could not rebuild ', ' (all kept); tried again at next start'],
  finish: ['Could not finish recovering ', ' (all kept); tried again at next start'],
};

/**
 * The error lines of the clean-up at start, each within a toast: what
 * happened to the meeting named `name`, that nothing was removed, and what
 * to do. Paths and the underlying reason go to the log on a line of their own.
 */
export const cleanupLines = {
  recoveryFailed: (name: string, step: RecoveryStep) => {
    const [before, after] = RECOVERY_FAILED[step];
    return withQuotedName(before, name, after);
  },
  transcriptionFailed: (name: string) =>
    withQuotedName('Recovered ', name, ' but could not transcribe it: use "Redo transcription"'),
  newMeetingKept: (name: string) => withQuotedName('Kept new meeting ', name, ': its files could not be read; delete it if empty'),
};

/** The meeting's name as the sidebar shows it. */
const shownName = (t: Transcript | undefined, file: MediaFile) => (t?.name ? t.name : file.name);

export interface RecoveryDeps {
  transcripts: TranscriptsStore;
  recordingsDir: string;
  /** Rejects when a file could not be looked up; the recording is then left alone. */
  probe(file: MediaFile): Promise<RecordingProbe>;
  rebuild(file: MediaFile, source: RecoverySource): Promise<void>;
  /** Transcribes what the stored lines do not cover yet. */
  resume(file: MediaFile, from: number): Promise<void>;
  /** Drops a never-recorded meeting's row; its files stay. */
  discard(file: MediaFile): Promise<unknown>;
  /** The meeting open right now is left alone. */
  isOpen(file: MediaFile): boolean;
}

/** Whether a loaded recording may be unfinished: never measured, or its stop failed. */
const unfinished = (t: Transcript, recordingsDir: string) =>
  t.file.path.startsWith(recordingsDir) &&
  (!(typeof t.duration === 'number' && t.duration > 0) || t.status === 'error');

/** Checks the loaded recordings one at a time; answers the paths it rebuilt. */
export async function recoverRecordings(deps: RecoveryDeps): Promise<string[]> {
  const rebuilt: string[] = [];
  const candidates = [...get(deps.transcripts).list.values()].filter((t) => unfinished(t, deps.recordingsDir));
  for (const candidate of candidates) {
    const file = candidate.file;
    if (deps.isOpen(file)) continue;
    let step: RecoveryStep = 'look';
    try {
      const probe = await deps.probe(file);
      step = 'finish';
      const t = deps.transcripts.getTranscript(file);
      if (!t || deps.isOpen(file)) continue;
      if (isUnrecordedNewMeeting(t, deps.recordingsDir, anythingOnDisk(probe))) {
        console.log('Removing the new meeting that never recorded:', file.path);
        await deps.discard(file);
        continue;
      }
      const plan = planRecovery(probe);
      if (plan.kind === 'whole') {
        if (!(typeof t.duration === 'number' && t.duration > 0)) await deps.transcripts.calculateDuration(file);
        continue;
      }
      if (plan.kind === 'nothing') {
        if (anythingOnDisk(probe)) console.warn(describeRecovery(file.path, plan));
        continue;
      }
      step = 'rebuild';
      await deps.rebuild(file, plan.source);
      step = 'finish';
      await deps.transcripts.calculateDuration(file);
      deps.transcripts.updateTranscript(file, (r) => {
        if (r.status === 'error') r.status = 'transcribed';
      });
      const line = describeRecovery(file.path, plan);
      if (plan.unreadable.length > 0) console.warn(line);
      else console.log(line);
      rebuilt.push(file.path);
      const stored = getTranscriptOutput(deps.transcripts.getTranscript(file) ?? t);
      await deps.resume(file, stored.at(-1)?.startSeconds ?? 0);
    } catch (e) {
      console.warn(`Recovery of ${file.path} stopped: ${errorText(e)}`);
      console.error(cleanupLines.recoveryFailed(shownName(deps.transcripts.getTranscript(file) ?? candidate, file), step));
    }
  }
  return rebuilt;
}

let running: Promise<string[]> | undefined;

/** Runs the check once per run of the app, with the platform handler. */
export function recoverUnfinishedRecordings(): Promise<string[]> {
  running ??= (async () => {
    const handler = getHandler();
    const probe = handler.probeRecording.bind(handler);
    const rebuild = handler.rebuildRecording.bind(handler);
    return recoverRecordings({
      transcripts: transcriptStore,
      recordingsDir: await handler.getRecordingsDir(),
      probe,
      rebuild,
      resume: async (file, from) => {
        try {
          await transcribePass(transcriptStore, file, from);
        } catch (e) {
          console.warn(`Transcription of the recovered ${file.path} stopped: ${errorText(e)}`);
          console.error(cleanupLines.transcriptionFailed(shownName(transcriptStore.getTranscript(file), file)));
        }
      },
      discard: forgetRecording,
      isOpen: (file) => get(transcriptsView).active === file.path,
    });
  })();
  return running;
}

/**
 * Removes the meeting of `file` when it is a new one that never recorded
 * and was never named; answers whether it did. Only its row goes, and only
 * when the disk said there is nothing: a failed look keeps it.
 */
export async function discardIfNeverRecorded(file: MediaFile): Promise<boolean> {
  const handler = getHandler();
  const t = transcriptStore.getTranscript(file);
  if (!t) return false;
  const recordingsDir = await handler.getRecordingsDir();
  // Cheap checks first: a recorded or named meeting needs no look at the disk.
  if (!isUnrecordedNewMeeting(t, recordingsDir, false)) return false;
  let probe: RecordingProbe;
  try {
    probe = await handler.probeRecording(file);
  } catch (e) {
    console.warn(`Could not look at the files of the new meeting ${file.path}: ${errorText(e)}`);
    console.error(cleanupLines.newMeetingKept(shownName(t, file)));
    return false;
  }
  if (get(transcriptsView).active === file.path) return false;
  if (!isUnrecordedNewMeeting(t, recordingsDir, anythingOnDisk(probe))) return false;
  console.log('Removing the new meeting that never recorded:', file.path);
  return forgetRecording(file);
}
