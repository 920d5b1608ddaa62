// The voice day-planning chart: live capture through the native capture
// commands, the spoken text kept as the user's input, and a day plan from
// the language model when the user stops speaking. Services and a few
// actions are bound by the chart's services; the chart's own ones only say so.
//
// Shaped for xstate the way the meeting chart is: every invoke has a failure
// transition and every action catches; an invoke on a state left in the same
// step never starts, so the known-device path asks for the device list from
// an entry action. Besides:
// - "and the updater to ready / paused" is an internal event the updater
//   takes, because a transition with targets in two regions would leave and
//   re-enter the whole parallel state (and reset its other regions);
// - the plan request stays in `starting` until it has ended, so that Cancel
//   reaches it: the plan shown before the request goes out is marked
//   provisional and leaves the state where it is;
// - the plan updater keeps the latest intermediate plan that arrives during
//   its cool-down and applies it when the cool-down ends.
import { assign, enqueueActions, raise, setup } from 'xstate';
import { failureOf, safely as safelyIn, unboundService } from '../core/chart-actions';
import { errorText } from '../core/errors';
import type { MediaFile } from '../core/media-file';
import type { GoalKeepContext, GoalKeepEvent, GoalKeepInput, PartialPlan, SummarizePlanInput } from './types';

export const GOAL_TRANSCRIBE_INTERVAL = 1000;
export const GOAL_MINUTES_UPDATE_DELAY = 500;

const safely = safelyIn<GoalKeepContext>;

const log = (...line: unknown[]) => safely('log', () => console.log(...line));

const unbound = <I, O>(name: string) => unboundService<I, O>('day-planning', name);

const isDeviceIndex = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0;

/** The chart's events and its updater's own. */
type ChartEvent = GoalKeepEvent | { type: string };

const startOf = (event: ChartEvent): number | undefined => {
  const start = 'start' in event ? event.start : undefined;
  return typeof start === 'number' && Number.isFinite(start) ? start : undefined;
};

const summaryOf = (event: ChartEvent): PartialPlan | undefined => {
  const summary = 'summary' in event ? event.summary : undefined;
  return typeof summary === 'object' && summary !== null ? summary : undefined;
};

const isProvisional = (event: ChartEvent) => 'provisional' in event && event.type === 'SUMMARY_COMPLETE' && event.provisional === true;

// The updater's internal events.
const RESUME_UPDATER = { type: 'updater.resume' } as const;
const PAUSE_UPDATER = { type: 'updater.pause' } as const;
type InternalEvent = typeof RESUME_UPDATER | typeof PAUSE_UPDATER;

function initialContext(input: GoalKeepInput | undefined): GoalKeepContext {
  return {
    file: null,
    recordProgress: 0,
    transcribeProgress: 0,
    transcription: [],
    summary: {},
    userInput: '',
    lastUserInput: '',
    deviceIndex: null,
    transcribeInterval: GOAL_TRANSCRIBE_INTERVAL,
    rtTranscribe: true,
    recordingCallback: input?.recordingCallback ?? (() => {}),
    pendingSummary: null,
  };
}

const logFailure = (what: string) =>
  safely(what, ({ event }) => console.error(`${what}:`, errorText(failureOf(event))));

export const goalKeeperMachine = setup({
  types: {
    context: {} as GoalKeepContext,
    events: {} as GoalKeepEvent | InternalEvent,
    input: {} as GoalKeepInput | undefined,
  },
  actors: {
    createMedia: unbound<void, MediaFile>('createMedia'),
    getAvailableDevices: unbound<void, void>('getAvailableDevices'),
    spawnRecordProcess: unbound<void, void>('spawnRecordProcess'),
    completeRecordProcess: unbound<void, void>('completeRecordProcess'),
    cancelRecordProcess: unbound<void, void>('cancelRecordProcess'),
    transcribeRecording: unbound<void, void>('transcribeRecording'),
    summarize: unbound<SummarizePlanInput, void>('summarize'),
  },
  delays: {
    TRANSCRIBE_DELAY: ({ context }) => context.transcribeInterval,
    MINUTES_UPDATE_DELAY: GOAL_MINUTES_UPDATE_DELAY,
  },
  guards: {
    hasFile: ({ context }) => context.file !== null,
    deviceIndexSet: ({ context }) => isDeviceIndex(context.deviceIndex),
    summaryHasField: ({ context }) => Object.keys(context.summary ?? {}).length > 0,
    provisional: ({ event }) => isProvisional(event),
    hasPendingSummary: ({ context }) => context.pendingSummary !== null,
  },
  actions: {
    resetRecording: assign({
      recordProgress: 0,
      transcribeProgress: 0,
      transcription: () => [],
      summary: () => ({}),
      userInput: '',
      lastUserInput: '',
      pendingSummary: null,
    }),
    clearUserInput: assign({ userInput: '' }),
    saveLastUserInput: assign(({ context }) => ({ lastUserInput: context.userInput })),
    resetRecordProgress: assign({ recordProgress: 0 }),
    sendTranscribeIfEnabled: enqueueActions(({ context, enqueue }) => {
      if (context.rtTranscribe) enqueue.raise({ type: 'START_TRANSCRIBING', start: context.recordProgress });
    }),
    updateUserInput: assign(({ context, event }) => {
      const text = 'userInput' in event ? event.userInput : undefined;
      return { userInput: typeof text === 'string' ? text : context.userInput };
    }),
    updateMinutes: assign(({ context, event }) => ({ summary: summaryOf(event) ?? context.summary })),
    keepPendingSummary: assign(({ context, event }) => ({
      pendingSummary: summaryOf(event) ?? context.pendingSummary,
    })),
    flushPendingSummary: assign(({ context }) =>
      context.pendingSummary ? { summary: context.pendingSummary, pendingSummary: null } : {},
    ),
    dropPendingSummary: assign({ pendingSummary: null }),
    setDevice: assign(({ event }) => {
      const index = 'deviceIndex' in event ? event.deviceIndex : undefined;
      return { deviceIndex: isDeviceIndex(index) ? index : null };
    }),
    prepareMedia: safely('prepareMedia', ({ context }) => console.log('Preparing file', context.file?.path)),
    clearFile: assign({ file: null }),
    resumeUpdater: raise(RESUME_UPDATER),
    pauseUpdater: raise(PAUSE_UPDATER),
    // Bound by the services.
    /** `deviceIndex` stays when set, else takes the selected recording device's index. */
    adoptSelectedDevice: safely('adoptSelectedDevice', () =>
      console.error('The day-planning action adoptSelectedDevice is not bound'),
    ),
    requestDeviceList: safely('requestDeviceList', () =>
      console.error('The day-planning action requestDeviceList is not bound'),
    ),
    stopSummarizing: safely('stopSummarizing', () =>
      console.error('The day-planning action stopSummarizing is not bound'),
    ),
  },
}).createMachine({
  id: 'goalKeeper',
  context: ({ input }) => initialContext(input),
  initial: 'selectFile',
  states: {
    selectFile: {
      id: 'goalSelectFile',
      initial: 'ready',
      always: { guard: 'hasFile', target: '#goalKeeperRegions' },
      states: {
        ready: {
          on: {
            MIC_CLICK: { target: 'creating', actions: ['clearUserInput', 'adoptSelectedDevice', 'resetRecording'] },
          },
        },
        creating: {
          entry: log('Create media called'),
          invoke: {
            id: 'createMedia',
            src: 'createMedia',
            onDone: {
              target: '#goalRecorder.loadingAvailableDevices',
              actions: [assign(({ event }) => ({ file: event.output ?? null })), log('Finished create media')],
            },
            onError: { target: 'ready', actions: logFailure('Could not start a dictation') },
          },
        },
      },
    },
    keeper: {
      id: 'goalKeeperRegions',
      type: 'parallel',
      entry: 'prepareMedia',
      on: { EXIT_ASSISTANT: '#goalExiting' },
      states: {
        recorder: {
          id: 'goalRecorder',
          initial: 'ready',
          states: {
            ready: {
              on: {
                MIC_CLICK: {
                  target: 'loadingAvailableDevices',
                  actions: ['clearUserInput', log('starting recording'), 'resetRecordProgress', 'resumeUpdater'],
                },
                DEVICE_SELECTED: { actions: 'setDevice' },
              },
            },
            loadingAvailableDevices: {
              entry: enqueueActions(({ context, enqueue }) => {
                if (isDeviceIndex(context.deviceIndex)) enqueue('requestDeviceList');
              }),
              always: { guard: 'deviceIndexSet', target: 'pendingRecord' },
              invoke: {
                id: 'getAvailableDevices',
                src: 'getAvailableDevices',
                onDone: 'pendingRecord',
                onError: { target: 'pendingRecord', actions: logFailure('Could not list recording devices') },
              },
            },
            pendingRecord: {
              always: { guard: 'deviceIndexSet', target: 'spawning' },
              on: { DEVICE_SELECTED: { target: 'pendingRecord', reenter: true, actions: 'setDevice' } },
            },
            spawning: {
              entry: log('starting record'),
              invoke: {
                id: 'spawnRecordProcess',
                src: 'spawnRecordProcess',
                onDone: { target: 'recording', actions: log('finished spawning') },
                onError: { actions: logFailure('Could not start the capture') },
              },
            },
            recording: {
              entry: 'sendTranscribeIfEnabled',
              on: {
                MIC_CLICK: { target: 'proceeding', actions: log('stopping recording due to click') },
                CANCEL_CLICK: {
                  target: 'stopping',
                  actions: [log('stopping recording due to click'), 'pauseUpdater'],
                },
              },
            },
            proceeding: {
              invoke: {
                id: 'completeRecordProcess',
                src: 'completeRecordProcess',
                onDone: { target: 'complete', actions: log('stopping...') },
                onError: { target: 'complete', actions: logFailure('Could not stop the capture') },
              },
            },
            stopping: {
              invoke: {
                id: 'cancelRecordProcess',
                src: 'cancelRecordProcess',
                onDone: { target: 'complete', actions: [log('stopping...'), 'clearUserInput'] },
                onError: { target: 'complete', actions: [logFailure('Could not stop the capture'), 'clearUserInput'] },
              },
            },
            complete: {
              on: { MIC_CLICK: { target: 'pendingRecord', actions: ['clearUserInput', 'resumeUpdater'] } },
            },
          },
        },
        transcriber: {
          id: 'goalTranscriber',
          initial: 'ready',
          states: {
            ready: {
              on: {
                START_TRANSCRIBING: {
                  target: 'transcribing',
                  actions: [
                    log('received start transcribing (from ready)'),
                    assign(({ context, event }) => ({
                      transcribeProgress: startOf(event) ?? context.transcribeProgress,
                    })),
                  ],
                },
              },
            },
            transcribing: {
              invoke: {
                id: 'transcribeRecording',
                src: 'transcribeRecording',
                onDone: 'dedupe',
                onError: { target: 'error', actions: logFailure('Live transcription stopped') },
              },
            },
            dedupe: { after: { TRANSCRIBE_DELAY: 'complete' } },
            complete: {
              on: {
                START_TRANSCRIBING: {
                  target: 'transcribing',
                  actions: [
                    log('received start transcribing (from complete)'),
                    assign(({ context, event }) => ({
                      transcribeProgress: startOf(event) === 0 ? 0 : context.transcribeProgress,
                    })),
                  ],
                },
              },
            },
            // Live transcription stays off until the chart returns to selectFile.
            error: {},
          },
        },
        summarizer: {
          id: 'goalSummarizer',
          initial: 'ready',
          on: { START_SUMMARIZING: { target: '.starting', actions: 'pauseUpdater' } },
          states: {
            ready: { always: { guard: 'summaryHasField', target: 'complete' } },
            starting: {
              invoke: {
                id: 'summarize',
                src: 'summarize',
                input: ({ event, self }) => {
                  const text = 'userInput' in event ? event.userInput : undefined;
                  return { userInput: typeof text === 'string' ? text : '', send: (e: GoalKeepEvent) => self.send(e) };
                },
                onDone: 'complete',
                onError: { target: 'error', actions: logFailure('Could not plan the day') },
              },
              on: {
                SUMMARY_COMPLETE: [
                  { guard: 'provisional', actions: ['saveLastUserInput', 'clearUserInput', 'updateMinutes'] },
                  { target: 'complete', actions: 'updateMinutes' },
                ],
                CANCEL_CLICK: {
                  target: 'complete',
                  actions: ['stopSummarizing', log('stopping summarizing due to cancel click')],
                },
                // One plan at a time: a request while one runs is dropped.
                START_SUMMARIZING: {},
              },
            },
            complete: {},
            error: {},
          },
        },
        updater: {
          id: 'updater',
          initial: 'ready',
          on: {
            [RESUME_UPDATER.type]: '.ready',
            [PAUSE_UPDATER.type]: '.paused',
          },
          states: {
            ready: {
              on: {
                START_UPDATING: { target: 'dedupeUpdate', actions: 'updateUserInput' },
                FORCE_UPDATE: { target: 'dedupeUpdate', actions: 'updateUserInput' },
              },
            },
            dedupeUpdate: {
              on: { FORCE_UPDATE: { actions: 'updateUserInput' } },
              after: { MINUTES_UPDATE_DELAY: 'ready' },
            },
            // Spoken text is ignored until the next capture starts.
            paused: {},
          },
        },
        summaryUpdater: {
          id: 'summaryUpdater',
          initial: 'ready',
          states: {
            ready: {
              on: {
                UPDATE_SUMMARY: { target: 'dedupeUpdate', actions: 'updateMinutes' },
                SUMMARY_COMPLETE: { target: 'dedupeUpdate', actions: 'updateMinutes' },
              },
            },
            dedupeUpdate: {
              on: {
                UPDATE_SUMMARY: { actions: 'keepPendingSummary' },
                SUMMARY_COMPLETE: {
                  target: 'dedupeUpdate',
                  reenter: true,
                  actions: ['dropPendingSummary', 'updateMinutes'],
                },
              },
              after: {
                MINUTES_UPDATE_DELAY: [
                  { guard: 'hasPendingSummary', target: 'dedupeUpdate', reenter: true, actions: 'flushPendingSummary' },
                  { target: 'ready' },
                ],
              },
            },
          },
        },
      },
    },
    exiting: {
      id: 'goalExiting',
      invoke: {
        id: 'cancelRecordProcess',
        src: 'cancelRecordProcess',
        onDone: { target: '#goalSelectFile', actions: [log('exiting...'), 'clearFile'] },
        // A capture that cannot be stopped must not keep the chart from closing.
        onError: { target: '#goalSelectFile', actions: [logFailure('Could not stop the capture'), 'clearFile'] },
      },
    },
  },
});

export type GoalKeeperMachine = typeof goalKeeperMachine;
