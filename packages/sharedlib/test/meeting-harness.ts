// The meeting chart with its real services on a simulated clock, over a
// platform whose recorder, converter and recogniser the test drives.
import { vi } from 'vitest';
import { createActor, SimulatedClock, type SnapshotFrom } from 'xstate';
import type { CustomResponse, FileInfo, Minutes, RecordingInfo } from '@ostrel/common';
import { setHandler } from '../src/core/handler';
import type { RecorderExit, RecorderProcess, TranscribeArgs } from '../src/core/handler-types';
import { MediaFile } from '../src/core/media-file';
import { createTranscriptStores, type TranscriptStores } from '../src/recordings/transcripts-store';
import { assistantMachine } from '../src/meeting/machine';
import { createAssistantServices, type AssistantDeps } from '../src/meeting/services';
import type { AssistantEvent, PartialMinutes } from '../src/meeting/types';
import { emptyMinutes } from '../src/llm/records';
import { FakeHandler } from './fake-handler';

export const WAV = '/cache/16-bit-wav/';
export const RECORDINGS = '/cache/recordings/';
export const NOW_MS = 1733900249225;
export const newFile = (name: string) => new MediaFile(`${RECORDINGS}${name}`, WAV);

export class Deferred<T> {
  promise: Promise<T>;
  resolve!: (value: T) => void;
  reject!: (error: unknown) => void;
  constructor() {
    this.promise = new Promise<T>((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
  }
}

export interface FakeRecorder extends RecorderProcess {
  file: MediaFile;
  device: string;
  onData: (info: RecordingInfo) => void;
  onExit?: (exit: RecorderExit) => void;
}

/** The platform's recorder, converter and recogniser, answering as each test says. */
export class MeetingPlatform extends FakeHandler {
  recorders: FakeRecorder[] = [];
  /** Every stop: one newline and one mix each. */
  stops: { recorder: RecorderProcess; file: MediaFile }[] = [];
  conversions: string[] = [];
  recognitions: TranscribeArgs[] = [];
  /** Set to hold starts until the test resolves them. */
  startGate: Deferred<void> | null = null;
  startFailure: Error | null = null;
  stopAnswer = true;
  stopGate: Deferred<void> | null = null;
  conversionFailure: Error | null = null;
  /** The recogniser's answer for each call, in order; the last one repeats. */
  answers: (CustomResponse | Error | Deferred<CustomResponse>)[] = [{ message: 'Done', transcriptions: [] }];
  private nextPid = 100;

  getRecordingsDir = async () => RECORDINGS;
  getDuration = async () => 42;
  startRecording = async (
    file: MediaFile,
    _format: string,
    device: string,
    onData: (info: RecordingInfo) => void,
    onExit?: (exit: RecorderExit) => void,
  ): Promise<RecorderProcess> => {
    if (this.startGate) await this.startGate.promise;
    if (this.startFailure) throw this.startFailure;
    const recorder: FakeRecorder = { pid: this.nextPid++, file, device, onData, onExit };
    this.recorders.push(recorder);
    return recorder;
  };
  stopRecording = async (recorder: RecorderProcess, file: MediaFile) => {
    this.stops.push({ recorder, file });
    if (this.stopGate) await this.stopGate.promise;
    return this.stopAnswer;
  };
  /** A stop's mix leaves the recording's MP3 on disk; nothing else is there. */
  override async getFileMetaData(path: string): Promise<FileInfo | null> {
    if (!this.stopAnswer || !this.stops.some((s) => s.file.path === path)) return null;
    return { isFile: true, isDirectory: false, isSymlink: false, size: 1, mtime: null, atime: null, birthtime: null };
  }
  create16bitWav = async (file: MediaFile) => {
    this.conversions.push(file.path);
    if (this.conversionFailure) throw this.conversionFailure;
  };
  transcribe = async (args: TranscribeArgs): Promise<CustomResponse> => {
    this.recognitions.push(args);
    const answer = this.answers.length > 1 ? this.answers.shift()! : this.answers[0];
    if (answer instanceof Error) throw answer;
    if (answer instanceof Deferred) return answer.promise;
    return answer;
  };
}

/** One summary request the test answers partial by partial. */
export interface SummaryRun {
  content: string;
  attendees: string;
  signal?: AbortSignal;
  partial(record: PartialMinutes): void;
  finish(record: PartialMinutes): void;
  fail(error: unknown): void;
}

export const minutes = (title: string, extra: Partial<Minutes> = {}): Minutes => ({
  ...emptyMinutes(),
  title,
  ...extra,
});
export { emptyMinutes };

export function meetingHarness(configure?: (deps: AssistantDeps) => void) {
  const clock = new SimulatedClock();
  const platform = new MeetingPlatform();
  setHandler(platform);
  const stores: TranscriptStores = createTranscriptStores();
  const summaries: SummaryRun[] = [];
  const progress: RecordingInfo[] = [];
  let nowMs = NOW_MS;

  const deps: AssistantDeps = {
    transcripts: stores.transcripts,
    requestMediaDevice: vi.fn(async () => {}),
    summarize: vi.fn((_name, content, attendees, _format, _key, _model, _template, handler, signal) => {
      const done = new Deferred<unknown>();
      // The summarizer reports the empty record first.
      handler(emptyMinutes());
      const onAbort = () => done.reject(new Error(String(signal?.reason ?? 'Request was aborted.')));
      signal?.addEventListener('abort', onAbort, { once: true });
      summaries.push({
        content,
        attendees,
        signal,
        partial: (record) => handler(record),
        finish: (record) => {
          handler(record);
          done.resolve(record);
        },
        fail: (error) => done.reject(error),
      });
      return done.promise;
    }),
    stopSummary: vi.fn(() => true),
    addMeeting: vi.fn(async () => 'page-1'),
    getConfig: () => ({ apiKey: 'sk-test', gptModel: 'gpt-3.5-turbo' }),
    now: () => nowMs++,
    sleep: (ms) => new Promise((resolve) => clock.setTimeout(resolve, ms)),
  };
  configure?.(deps);

  const actor = createActor(assistantMachine.provide(createAssistantServices(deps)), {
    clock,
    input: { recordingCallback: (info) => progress.push(info) },
  });
  actor.start();

  /** Lets every promise and zero-delay timer run. */
  const settle = async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  };

  const snapshot = () => actor.getSnapshot();
  return {
    actor,
    clock,
    platform,
    stores,
    deps,
    summaries,
    progress,
    snapshot,
    context: () => snapshot().context,
    send: (event: AssistantEvent) => actor.send(event),
    settle,
    /** Moves the chart's clock, letting promises run between steps. */
    async advance(ms: number, step = 100) {
      await settle();
      for (let t = 0; t < ms; t += step) {
        clock.increment(Math.min(step, ms - t));
        await settle();
      }
    },
    /** Every leaf state path, sorted. */
    paths: () => leafPaths(snapshot()),
    in: (...paths: string[]) => paths.every((p) => snapshot().matches(p as never)),
    transcript: (file: MediaFile) => stores.transcripts.getTranscript(file),
  };
}

export type MeetingHarness = ReturnType<typeof meetingHarness>;

export function leafPaths(snapshot: SnapshotFrom<typeof assistantMachine>): string[] {
  const out: string[] = [];
  const walk = (value: unknown, prefix: string) => {
    if (typeof value === 'string') out.push(prefix + value);
    else for (const [k, v] of Object.entries(value as object)) walk(v, `${prefix}${k}.`);
  };
  walk(snapshot.value, '');
  return out.sort();
}

export const report = (time: string): RecordingInfo => ({ size_kb: 256, time, bitrate_kbs: 1398.1 });
