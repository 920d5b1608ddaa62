// The day-planning chart's services and bound actions: the native capture
// commands, placeholder media, the device list and the day-plan request.
// What was said never goes into the log: lines carry lengths and counts.
import { assign, fromPromise } from 'xstate';
import type { TodayTasksGoals } from '@ostrel/common';
import { getDateStrLocal } from '@ostrel/toolslib';
import { stopSummaryAction } from '../core/chart-actions';
import { errorText } from '../core/errors';
import { getHandler } from '../core/handler';
import { MediaFile } from '../core/media-file';
import { ChatFailure } from '../llm/chat-failure';
import type { SummarizeCall } from '../llm/summarize-call';
import { sleep as sleepFor } from '../recordings/timecode';
import type { goalKeeperMachine } from './machine';
import type { GoalKeepContext, PartialPlan, SummarizePlanInput } from './types';

/** A capture command's name, as `js2rs` takes it. */
export type StreamCommandName = 'CreateStream' | 'Play' | 'Pause' | 'Clear' | 'Transcribe' | 'TranscribeLoop';

/** Milliseconds between creating the capture stream and playing it. */
export const PLAY_AFTER_CREATE_MS = 100;
export const NO_TRANSCRIPTION_LINES = 'Cannot summarize without transcription lines';

/** The summarizer as the day planning calls it. */
export type SummarizePlan = SummarizeCall<'todayTasksGoals', PartialPlan>;

export interface GoalKeeperDeps {
  requestMediaDevice(): Promise<void>;
  /** The selected recording device's index; null or undefined when there is none. */
  selectedDeviceIndex(): number | null | undefined;
  summarize: SummarizePlan;
  stopSummary(reason?: string): boolean;
  getConfig(): { apiKey: string; gptModel: string };
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

type Bindings = Parameters<typeof goalKeeperMachine.provide>[0];

/** Queues one capture command with the native side; answers once it is queued. */
export async function sendOutput(name: StreamCommandName): Promise<null> {
  console.log('js: js2rs: ' + name);
  const platform = getHandler();
  return platform.js2rs(name);
}

/** A plan with at least one item. */
function hasItems(plan: PartialPlan | null | undefined): boolean {
  return !!plan && Object.values(plan).some((v) => Array.isArray(v) && v.length > 0);
}

/** Counts for the log; the plan's items come from what was said. */
export function planCounts(plan: PartialPlan | null | undefined): string {
  const n = (v: unknown) => (Array.isArray(v) ? v.length : 0);
  return `${n(plan?.tasks)} tasks, ${n(plan?.events)} events, ${n(plan?.goals)} goals`;
}

export function createGoalKeeperServices(deps: GoalKeeperDeps): Bindings {
  const now = deps.now ?? (() => Date.now());
  const sleep = deps.sleep ?? sleepFor;

  const createMedia = fromPromise<MediaFile, void>(async () => {
    const platform = getHandler();
    const file = await MediaFile.create(`${await platform.getRecordingsDir()}temp-${now()}.mp3`);
    console.log('Creating media', file.path);
    return file;
  });

  const getAvailableDevices = fromPromise<void, void>(() => deps.requestMediaDevice());

  const spawnRecordProcess = fromPromise<void, void>(async () => {
    await sendOutput('CreateStream');
    await sleep(PLAY_AFTER_CREATE_MS);
    await sendOutput('Play');
  });

  const completeRecordProcess = fromPromise<void, void>(async () => {
    await sendOutput('Pause');
    await sendOutput('Transcribe');
    await sendOutput('Clear');
  });

  const cancelRecordProcess = fromPromise<void, void>(async () => {
    await sendOutput('Pause');
    await sendOutput('Clear');
  });

  const transcribeRecording = fromPromise<void, void>(async () => {
    console.log('Got transcribe recording');
    console.log('Requesting transcribe loop');
    await sendOutput('TranscribeLoop');
  });

  // Nothing of a request that was stopped (Cancel, or the chart closed)
  // reaches the chart: the stop aborts it, and its answers are dropped.
  const summarize = fromPromise<void, SummarizePlanInput>(async ({ input, signal }) => {
    const { userInput, send } = input;
    if (!userInput) throw new Error(NO_TRANSCRIPTION_LINES);
    const provisional: TodayTasksGoals = { tasks: [userInput], events: [], goals: [] };
    send({ type: 'SUMMARY_COMPLETE', summary: provisional, provisional: true });
    console.log('Summarizing the following: ', `${userInput.length} characters`);
    const { apiKey, gptModel } = deps.getConfig();
    // The spoken text stays the plan until the model's plan has items.
    let shown = false;
    let plan: PartialPlan;
    try {
      plan = ((await deps.summarize(
        'Goals for ' + getDateStrLocal(new Date(now())),
        userInput,
        '',
        'txt',
        apiKey,
        gptModel,
        'todayTasksGoals',
        (record) => {
          if (signal.aborted || (!shown && !hasItems(record))) return;
          shown = true;
          send({ type: 'UPDATE_SUMMARY', summary: record });
        },
        signal,
      )) ?? {}) as PartialPlan;
    } catch (e) {
      // A failure of the chat service says so in full, what to do included.
      if (!signal.aborted) console.error(e instanceof ChatFailure ? e.message : `Could not plan the day: ${errorText(e)}`);
      return;
    }
    if (signal.aborted) return;
    console.log('Got end of summary', planCounts(plan));
    const final = shown || hasItems(plan) ? plan : provisional;
    send({ type: 'UPDATE_SUMMARY', summary: final });
    send({ type: 'SUMMARY_COMPLETE', summary: final });
  });

  return {
    actors: {
      createMedia,
      getAvailableDevices,
      spawnRecordProcess,
      completeRecordProcess,
      cancelRecordProcess,
      transcribeRecording,
      summarize,
    },
    actions: {
      adoptSelectedDevice: assign(({ context }: { context: GoalKeepContext }) => {
        if (context.deviceIndex !== null) return {};
        const selected = deps.selectedDeviceIndex();
        return { deviceIndex: typeof selected === 'number' ? selected : null };
      }),
      requestDeviceList: () => {
        deps.requestMediaDevice().catch((e) => console.error('Could not list recording devices:', errorText(e)));
      },
      stopSummarizing: stopSummaryAction((reason) => deps.stopSummary(reason)),
    },
  };
}
