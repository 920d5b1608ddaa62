// Whether recognition can run. A pass that cannot load the speech model
// finds it out; that is said once per recording, naming the file and where
// it goes, and the transcript pane says transcription is unavailable.
import { writable, type Readable } from 'svelte/store';

export const MODEL_FILE = 'ggml-base.en.bin';
/** The native `transcribe` error for a model that is missing or cannot be loaded. */
export const OPEN_MODEL_FAILED = 'failed to open model';

export interface SpeechModelState {
  /** 'missing' once a pass could not load the model, 'ready' once one could. */
  status: 'unknown' | 'ready' | 'missing';
  /** The folders the app looks in, in its order; empty when the platform does not say. */
  folders: string[];
}

const state = writable<SpeechModelState>({ status: 'unknown', folders: [] });
export const speechModel: Readable<SpeechModelState> = { subscribe: state.subscribe };

const reported = new Set<string>();

/** What to do about it, for the transcript pane. */
export function modelHint(folders: readonly string[]): string {
  const where = folders.length > 0 ? folders.join(' or ') : 'the speech model folder';
  return `Ostrel needs the speech model ${MODEL_FILE} in ${where}. Run scripts/fetch-model.sh (or make run) to download it there; no restart is needed.`;
}

/**
 * The error line: the native text, then what to do, within a toast's 100
 * characters; the folders follow on a line of their own (`modelHint`).
 */
export const MISSING_MODEL_LINE = `${OPEN_MODEL_FAILED}: no usable ${MODEL_FILE}. Run scripts/fetch-model.sh to get it.`;

/** Notes a pass of `recording` that could not load the model; true only for the recording's first. */
export function noteModelMissing(recording: string, folders: string[]): boolean {
  state.set({ status: 'missing', folders });
  if (reported.has(recording)) return false;
  reported.add(recording);
  return true;
}

export function noteModelReady(): void {
  state.update((s) => (s.status === 'ready' ? s : { ...s, status: 'ready' }));
}
