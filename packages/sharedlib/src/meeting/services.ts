// The meeting chart's services and bound actions: media, the recorder,
// rolling transcription passes, minutes and the export hand-off. They reach
// the platform through the handler; the transcript store, the device list,
// the summarizer and the export arrive as dependencies.
import { assign, fromPromise } from 'xstate';
import type { ExportMap, Minutes } from '@ostrel/common';
import { stopSummaryAction, type ChartActionArgs } from '../core/chart-actions';
import { errorText } from '../core/errors';
import { getHandler } from '../core/handler';
import type { RecorderExit, RecorderProcess } from '../core/handler-types';
import { MediaFile } from '../core/media-file';
import type { SummarizeCall } from '../llm/summarize-call';
import { getTranscriptOutput, sleep as sleepFor } from '../recordings/timecode';
import type { Transcript } from '../core/transcript';
import type { TranscriptsStore } from '../recordings/transcripts-store';
import { minutesUpdateOf, type assistantMachine } from './machine';
import { transcribePass } from '../recordings/transcription-pass';
import type {
  AssistantContext,
  CreateMediaInput,
  CreateMediaOutput,
  ExportInput,
  PartialMinutes,
  SpawnInput,
  StopInput,
  SummarizeInput,
  TranscribeCompleteResult,
  TranscribeInput,
} from './types';

/** How long a stop waits after the mix and the duration before it completes. */
export const STOP_SETTLE_MS = 1000;
export { NO_RESULT } from '../recordings/transcription-pass';

/** The summarizer as the meeting flow calls it. */
export type Summarize = SummarizeCall<'meetingMinutes', PartialMinutes>;

export interface AssistantDeps {
  transcripts: TranscriptsStore;
  /** Lists the recorder's devices into the device store; fails when they cannot be read. */
  requestMediaDevice(): Promise<void>;
  summarize: Summarize;
  stopSummary(reason?: string): boolean;
  /** Makes the meeting's page in the notes service; answers its id. */
  addMeeting(transcript: Transcript): Promise<string | null | undefined>;
  getConfig(): { apiKey: string; gptModel: string };
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

type Bindings = Parameters<typeof assistantMachine.provide>[0];

/** What a bound action is given. */
export type BoundActionArgs = ChartActionArgs<AssistantContext>;

export type AssistantBindings = Bindings & {
  actions: {
    stopSummarizing(args: BoundActionArgs): void;
    updateMinutes(args: BoundActionArgs): void;
  };
};

const isMediaFile = (f: unknown): f is MediaFile =>
  typeof f === 'object' && f !== null && typeof (f as MediaFile).path === 'string';

/** Minutes with at least one filled section. */
function hasContent(record: PartialMinutes | null | undefined): boolean {
  if (!record) return false;
  return Object.values(record).some((v) => (Array.isArray(v) ? v.length > 0 : typeof v === 'string' && v !== ''));
}

/** Counts for the log: minutes and transcripts stay out of it. */
function minutesCounts(record: PartialMinutes | null | undefined): string {
  const values = Object.values(record ?? {});
  const items = values.reduce<number>((n, v) => n + (Array.isArray(v) ? v.length : 0), 0);
  return `${values.filter((v) => (Array.isArray(v) ? v.length > 0 : !!v)).length} sections, ${items} items`;
}

/**
 * Puts a copy of `minutes` into the meeting block of the file's transcript
 * and notifies the store's subscribers (which schedules the save).
 */
export function writeMinutes(transcripts: TranscriptsStore, file: MediaFile, minutes: PartialMinutes | null): void {
  transcripts.updateTranscript(file, (t) => {
    if (t.meeting) t.meeting.minutes = minutes ? ({ ...minutes } as Minutes) : null;
  });
}

export function createAssistantServices(deps: AssistantDeps): AssistantBindings {
  const { transcripts } = deps;
  const now = deps.now ?? (() => Date.now());
  const sleep = deps.sleep ?? sleepFor;

  // ---- recorder stops ------------------------------------------------------
  // One stop per recorder: a second request joins the first. The stop of a
  // file's recorder stays findable by path while it runs, so a close that
  // comes during it waits for it.
  const stopsByRecorder = new WeakMap<RecorderProcess, Promise<boolean>>();
  const runningStops = new Map<string, Promise<boolean>>();
  // A recorder still starting when its meeting is left is stopped as soon as
  // it runs; a close waits for that, so the meeting is judged on what it wrote.
  const startingRecorders = new Map<string, Promise<unknown>>();

  async function measure(file: MediaFile): Promise<void> {
    try {
      // A meeting that never recorded has no file to measure (an import lies elsewhere).
      const platform = getHandler();
      const dir = await platform.getRecordingsDir();
      if (dir && file.path.startsWith(dir) && !(await platform.getFileMetaData(file.path))) return;
      await transcripts.calculateDuration(file);
    } catch (e) {
      console.error('Could not measure the recording:', errorText(e));
    }
  }

  function stopOnce(recorder: RecorderProcess, file: MediaFile): Promise<boolean> {
    let run = stopsByRecorder.get(recorder);
    if (run) return run;
    run = (async () => {
      let ok = false;
      try {
        const platform = getHandler();
        ok = await platform.stopRecording(recorder, file);
      } catch (e) {
        console.error('Failed to stop recording:', errorText(e));
      }
      // Without its MP3 the meeting must not look finished; the side files stay.
      if (!ok) transcripts.updateTranscript(file, (t) => (t.status = 'error'));
      // Measured here too, so a recording stopped because another meeting
      // opened still shows as finished.
      else await measure(file);
      return ok;
    })();
    stopsByRecorder.set(recorder, run);
    runningStops.set(file.path, run);
    void run.then(() => {
      if (runningStops.get(file.path) === run) runningStops.delete(file.path);
    });
    return run;
  }

  // ---- services ------------------------------------------------------------
  const createMedia = fromPromise<CreateMediaOutput, CreateMediaInput>(async ({ input }) => {
    const result: CreateMediaOutput = { file: null, transcript: null };
    try {
      const platform = getHandler();
      const file = await MediaFile.create(`${await platform.getRecordingsDir()}new-${now()}.mp3`);
      transcripts.createFromFile(file, input.calendarEvent, 0, 'transcribed');
      result.file = file;
      transcripts.setActive(file);
      result.transcript = transcripts.getTranscript(file) ?? null;
      console.log('Setting transcript due to create');
    } catch (e) {
      console.error('!!!', errorText(e));
    }
    return result;
  });

  const getAvailableDevices = fromPromise<void, void>(async () => deps.requestMediaDevice());

  const spawnRecordProcess = fromPromise<RecorderProcess, SpawnInput>(async ({ input, signal }) => {
    const { file, deviceName, recordingCallback, send } = input;
    const platform = getHandler();
    if (!file) throw new Error('No file to record into');
    if (!deviceName) throw new Error('No recording device chosen');
    // A recorder that ends by itself stops its meeting; reported after the
    // start has answered, so the chart is recording by then.
    const onExit = (exit: RecorderExit) => {
      setTimeout(() => {
        const reason = exit.lastLine || `The recorder ended unexpectedly (code ${exit.code ?? 'none'})`;
        console.error(reason);
        send({ type: 'STOP_RECORDING', reason, file });
      }, 0);
    };
    const start = (async () => {
      const recorder = await platform.startRecording(file, 'seconds', deviceName, recordingCallback, onExit);
      if (signal.aborted) {
        // The meeting moved on while the recorder started: nobody would stop it.
        console.log('Recorder started after its meeting was left; stopping it');
        void stopOnce(recorder, file);
      }
      return recorder;
    })();
    startingRecorders.set(file.path, start);
    try {
      return await start;
    } finally {
      if (startingRecorders.get(file.path) === start) startingRecorders.delete(file.path);
    }
  });

  const stopRecordProcess = fromPromise<void, StopInput>(async ({ input }) => {
    const { file } = input;
    const starting = file ? startingRecorders.get(file.path) : undefined;
    // A start that fails leaves nothing to stop.
    if (starting) await starting.catch(() => undefined);
    const running = file ? runningStops.get(file.path) : undefined;
    // A running stop measures the recording when it ends.
    if (running) await running;
    console.log('Stopped recording', file);
    if (file && !running) await measure(file);
    await sleep(STOP_SETTLE_MS);
  });

  const transcribeRecording = fromPromise<TranscribeCompleteResult | undefined, TranscribeInput>(async ({ input }) => {
    const { file, transcribeProgress } = input;
    if (!file) throw new Error('No file to transcribe');
    return transcribePass(transcripts, file, transcribeProgress);
  });

  const summarize = fromPromise<void, SummarizeInput>(async ({ input, signal }) => {
    const { file, transcript, summary, transcription, send } = input;
    if (!transcript) throw new Error('Cannot summarize without transcript reference');
    if (!file) throw new Error('Cannot summarize without file reference');

    const lines = getTranscriptOutput(transcript).map((line) => line.text);
    if (lines.length === 0) {
      console.log('No transcription lines found', `(0 stored lines, ${transcription.length} lines in the meeting)`);
      send({ type: 'SUMMARY_COMPLETE', file, summary });
      return;
    }
    console.log('Summarizing the following lines: ', `${lines.length} lines`);
    const content = lines.join('\n');
    const attendees = transcript.meeting?.attendees?.join(', ') ?? '';
    const { apiKey, gptModel } = deps.getConfig();

    // The stored minutes stay until the first partial with content, and come
    // back if the run fails or is stopped.
    const previous = transcript.meeting ? (transcript.meeting.minutes ?? null) : null;
    let merged: PartialMinutes = { ...summary };
    let replaced = false;
    let over = false;
    const handler = (record: PartialMinutes) => {
      if (over) return;
      merged = { ...merged, ...record };
      if (!replaced && !hasContent(record)) return;
      replaced = true;
      if (transcript.meeting) transcript.meeting.minutes = { ...merged } as Minutes;
      send({ type: 'START_UPDATING', file, summary: record });
    };
    let final: PartialMinutes;
    try {
      final = ((await deps.summarize(
        file.name,
        content,
        attendees,
        'txt',
        apiKey,
        gptModel,
        'meetingMinutes',
        handler,
        signal,
      )) ?? {}) as PartialMinutes;
    } catch (e) {
      over = true;
      if (replaced) {
        if (transcript.meeting) transcript.meeting.minutes = previous;
        writeMinutes(transcripts, file, previous);
        send({ type: 'START_UPDATING', file, summary: previous });
      }
      // The chart logs it once and goes back to rest.
      throw e;
    }
    over = true;
    console.log('Got end of summary', minutesCounts(final));
    if (transcript.meeting) {
      transcript.meeting.minutes = { ...final } as Minutes;
      send({ type: 'START_UPDATING', file, summary: final });
    }
    send({ type: 'SUMMARY_COMPLETE', file, summary: final });
  });

  const exportMeeting = fromPromise<ExportMap, ExportInput>(async ({ input }) => {
    console.log('Looking up file...');
    const { file } = input;
    if (!file) throw new Error('File not found');
    const transcript = transcripts.getTranscript(file);
    if (!transcript || !transcript.meeting?.minutes) throw new Error('Meeting minutes not found');
    const pageId = await deps.addMeeting(transcript);
    if (typeof pageId === 'string') transcripts.updateTranscript(file, (t) => (t.notionMeetingId = pageId));
    return { ...input.exportStatus, notion: 'complete' };
  });

  return {
    actors: {
      createMedia,
      getAvailableDevices,
      spawnRecordProcess,
      stopRecordProcess,
      transcribeRecording,
      summarize,
      export: exportMeeting,
    },
    actions: {
      loadMedia: assign(({ event }) => {
        const file = 'file' in event ? event.file : undefined;
        if (!isMediaFile(file)) return {};
        const transcript = transcripts.getTranscript(file);
        if (!transcript) return { file };
        console.log('Setting transcript due to load media');
        const duration =
          typeof transcript.duration === 'number' && Number.isFinite(transcript.duration) ? transcript.duration : 0;
        return {
          file,
          transcript,
          recordProgress: duration,
          transcribeProgress: duration,
          transcription: [...(transcript.editedOutput ?? [])],
          ...(transcript.meeting?.minutes ? { summary: transcript.meeting.minutes } : {}),
        };
      }),
      openMedia: ({ context }) => {
        try {
          if (context.file) transcripts.setActive(context.file);
        } catch (e) {
          console.error('Could not open the transcript:', errorText(e));
        }
      },
      requestDeviceList: () => {
        deps.requestMediaDevice().catch((e) => console.error(errorText(e)));
      },
      stopRecorder: ({ context }) => {
        try {
          if (context.ffmpegProcess && context.file) void stopOnce(context.ffmpegProcess, context.file);
        } catch (e) {
          console.error('Failed to stop recording:', errorText(e));
        }
      },
      updateMinutes: ({ context, event }) => {
        try {
          const update = minutesUpdateOf(context, event);
          if (update) writeMinutes(transcripts, update.file, update.summary);
        } catch (e) {
          console.error('Could not update the minutes:', errorText(e));
        }
      },
      stopSummarizing: stopSummaryAction((reason) => deps.stopSummary(reason)),
    },
  };
}
