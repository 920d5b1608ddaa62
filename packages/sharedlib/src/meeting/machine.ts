// The statechart of one meeting: media, recorder, rolling transcription,
// minutes, export, the minutes updater and the calendar event, from a new
// or loaded file until the meeting is closed. Services and a few actions are
// bound by the meeting services; the chart's own ones only say so.
//
// Shaped for xstate: a failed invoke or a throwing action would stop the
// whole actor, so every invoke has a failure transition and every action
// catches; an invoke on a state left in the same step never starts, so the
// known-device path asks for the device list from an entry action; services
// report through their done events, never by writing the context.
import { assign, enqueueActions, setup } from 'xstate';
import type { ExportMap } from '@ostrel/common';
import { failureOf, safely as safelyIn, unboundService } from '../core/chart-actions';
import { errorText } from '../core/errors';
import type { RecorderProcess } from '../core/handler-types';
import type { MediaFile } from '../core/media-file';
import { timestampStrToSeconds } from '../recordings/timecode';
import type {
  AssistantContext,
  AssistantEvent,
  AssistantInput,
  CreateMediaInput,
  CreateMediaOutput,
  ExportInput,
  MinutesUpdate,
  SpawnInput,
  StopInput,
  SummarizeInput,
  TranscribeCompleteResult,
  TranscribeInput,
} from './types';

export const TRANSCRIBE_DELAY = 2000;
export const MINUTES_UPDATE_DELAY = 500;
export const TRANSCRIBE_INTERVAL = 2000;

const safely = safelyIn<AssistantContext>;

const unbound = <I, O>(name: string) => unboundService<I, O>('meeting', name);

const samePath = (a: MediaFile | null | undefined, b: MediaFile | null | undefined): boolean =>
  !!a && !!b && typeof a.path === 'string' && a.path === b.path;

const isMediaFile = (f: unknown): f is MediaFile =>
  typeof f === 'object' && f !== null && typeof (f as MediaFile).path === 'string';

const deviceNameSet = (context: AssistantContext): boolean =>
  typeof context.deviceName === 'string' && context.deviceName !== '';

/** Events that name a file belong to the open meeting only; events without one come from views. */
const forOpenFile = (context: AssistantContext, event: AssistantEvent): boolean => {
  const file = 'file' in event ? event.file : undefined;
  return file === undefined || (isMediaFile(file) && samePath(file, context.file));
};

const startOf = (event: AssistantEvent): number | undefined => {
  const start = 'start' in event ? event.start : undefined;
  return typeof start === 'number' && Number.isFinite(start) ? start : undefined;
};

type StartUpdating = Extract<AssistantEvent, { type: 'START_UPDATING' }>;

/** Bound actions get the event untyped; the chart sends `START_UPDATING` only in this shape. */
const isStartUpdating = (event: { type: string }): event is StartUpdating => event.type === 'START_UPDATING';

/** The copy of minutes an `updateMinutes` run writes: the event's, or the one kept during the cool-down. */
export function minutesUpdateOf(context: AssistantContext, event: { type: string }): MinutesUpdate | null {
  if (isStartUpdating(event)) return isMediaFile(event.file) ? { file: event.file, summary: event.summary } : null;
  return context.pendingUpdate;
}

function initialContext(input: AssistantInput | undefined): AssistantContext {
  return {
    file: null,
    calendarEvent: null,
    recordProgress: 0,
    transcribeProgress: 0,
    transcription: [],
    summary: {},
    deviceName: null,
    ffmpegProcess: null,
    recordingCallback: input?.recordingCallback ?? (() => {}),
    transcript: null,
    transcribeInterval: TRANSCRIBE_INTERVAL,
    exportStatus: {},
    rtTranscribe: true,
    transcribeRequests: [],
    transcribeRequestCount: 0,
    pendingUpdate: null,
  };
}

/** A service's failure text as an error line (and so as a toast). */
const logFailure = (what: string) => safely(what, ({ event }) => console.error(errorText(failureOf(event))));

/**
 * Reads the device list, then moves on to `next`: at once when a device is
 * named already (the list is refreshed beside it), else once the list is read
 * or has failed.
 */
const loadingDevicesThen = <T extends string>(next: T) =>
  ({
    entry: 'requestNamedDeviceList',
    always: { guard: 'deviceNameSet', target: next },
    invoke: {
      id: 'getAvailableDevices',
      src: 'getAvailableDevices',
      onDone: next,
      onError: { target: next, actions: 'reportDeviceListFailure' },
    },
  }) as const;

export const assistantMachine = setup({
  types: {
    context: {} as AssistantContext,
    events: {} as AssistantEvent,
    input: {} as AssistantInput | undefined,
  },
  actors: {
    createMedia: unbound<CreateMediaInput, CreateMediaOutput>('createMedia'),
    getAvailableDevices: unbound<void, void>('getAvailableDevices'),
    spawnRecordProcess: unbound<SpawnInput, RecorderProcess>('spawnRecordProcess'),
    stopRecordProcess: unbound<StopInput, void>('stopRecordProcess'),
    transcribeRecording: unbound<TranscribeInput, TranscribeCompleteResult | undefined>('transcribeRecording'),
    summarize: unbound<SummarizeInput, void>('summarize'),
    export: unbound<ExportInput, ExportMap>('export'),
  },
  delays: {
    TRANSCRIBE_DELAY,
    MINUTES_UPDATE_DELAY,
    transcribeInterval: ({ context }) => context.transcribeInterval,
  },
  guards: {
    hasFile: ({ context }) => context.file !== null,
    eventHasFile: ({ event }) => isMediaFile('file' in event ? event.file : undefined),
    deviceNameSet: ({ context }) => deviceNameSet(context),
    forOpenFile: ({ context, event }) => forOpenFile(context, event),
    recordProgressSet: ({ context }) => context.recordProgress !== 0,
    transcribeProgressSet: ({ context }) => context.transcribeProgress !== 0,
    redoClearsLines: ({ context }) => context.transcribeProgress === 0 && context.transcription.length > 0,
    hasTranscription: ({ context }) => context.transcription.length > 0,
    summaryHasField: ({ context }) => Object.keys(context.summary ?? {}).length > 0,
    noCalendarEvent: ({ context }) => !context.calendarEvent,
    hasPendingUpdate: ({ context }) => context.pendingUpdate !== null,
    knownDestination: ({ event }) => ('destination' in event ? event.destination : undefined) === 'notion',
  },
  actions: {
    resetRecording: assign({
      recordProgress: 0,
      transcribeProgress: 0,
      transcription: () => [],
      summary: () => ({}),
      transcript: null,
      // The recorder belongs to the meeting being left; its stop already owns it.
      ffmpegProcess: null,
    }),
    resetRecordProgress: assign({ recordProgress: 0 }),
    updateRecordProgress: assign(({ context, event }) => {
      const time = event.type === 'RECORDING_PROGRESS' ? event.data?.time : undefined;
      try {
        return { recordProgress: timestampStrToSeconds(String(time)) };
      } catch (e) {
        console.error('Could not read the recording progress:', errorText(e));
        return { recordProgress: context.recordProgress };
      }
    }),
    // Each request gets an id of its own: the scheduler keeps one timer per
    // id, so a reused id would leave the earlier timer running and uncancellable.
    sendTranscribeIfEnabled: enqueueActions(({ context, enqueue }) => {
      if (!context.rtTranscribe) return;
      const requestId = `START_TRANSCRIBING.${context.transcribeRequestCount + 1}`;
      enqueue.assign({
        transcribeRequestCount: context.transcribeRequestCount + 1,
        transcribeRequests: [...context.transcribeRequests, requestId],
      });
      enqueue.raise(
        { type: 'START_TRANSCRIBING', start: context.recordProgress, file: context.file ?? undefined, requestId },
        { delay: 'transcribeInterval', id: requestId },
      );
    }),
    forgetTranscribeRequest: assign(({ context, event }) => {
      const id = event.type === 'START_TRANSCRIBING' ? event.requestId : undefined;
      return id === undefined ? {} : { transcribeRequests: context.transcribeRequests.filter((r) => r !== id) };
    }),
    cancelTranscribeRequests: enqueueActions(({ context, enqueue }) => {
      for (const id of context.transcribeRequests) enqueue.cancel(id);
      enqueue.assign({ transcribeRequests: [] });
    }),
    setDevice: assign(({ event }) => {
      const name = 'deviceName' in event ? event.deviceName : undefined;
      return { deviceName: typeof name === 'string' && name !== '' ? name : null };
    }),
    setCreateEvent: assign(({ context, event }) => {
      const given = 'calendarEvent' in event ? event.calendarEvent : undefined;
      return { calendarEvent: given ?? context.calendarEvent };
    }),
    setEvent: assign(({ event }) => ({
      calendarEvent: ('calendarEvent' in event ? event.calendarEvent : undefined) ?? null,
    })),
    addSummaryData: enqueueActions(({ context, event, enqueue }) => {
      if (event.type !== 'SUMMARY_COMPLETE') return;
      const summary = { ...context.summary, ...(event.summary ?? {}) };
      enqueue.assign({ summary });
      const transcript = context.transcript;
      enqueue(
        safely('addSummaryData', () => {
          if (transcript?.meeting) transcript.meeting.minutes = { ...summary } as never;
        }),
      );
    }),
    keepPendingUpdate: assign(({ event }) =>
      event.type === 'START_UPDATING' ? { pendingUpdate: { file: event.file, summary: event.summary } } : {},
    ),
    flushPendingUpdate: enqueueActions(({ context, enqueue }) => {
      if (!context.pendingUpdate) return;
      enqueue('updateMinutes');
      enqueue.assign({ pendingUpdate: null });
    }),
    requestNamedDeviceList: enqueueActions(({ context, enqueue }) => {
      if (deviceNameSet(context)) enqueue('requestDeviceList');
    }),
    clearFile: assign({ file: null }),
    clearEvent: assign({ calendarEvent: null }),
    clearRecorder: assign({ ffmpegProcess: null }),
    prepareMedia: safely('prepareMedia', ({ context }) => console.log('Preparing file', context.file)),
    /** Takes the loaded media's transcript into the context; bound by the services. */
    loadMedia: assign(({ event }) => ({
      file: 'file' in event && isMediaFile(event.file) ? event.file : null,
    })),
    // Bound by the services.
    openMedia: safely('openMedia', () => console.error('The meeting action openMedia is not bound')),
    requestDeviceList: safely('requestDeviceList', () =>
      console.error('The meeting action requestDeviceList is not bound'),
    ),
    /** Starts the stop of the recorder in the context, if any; `clearRecorder` follows it everywhere. */
    stopRecorder: safely('stopRecorder', () => console.error('The meeting action stopRecorder is not bound')),
    updateMinutes: safely('updateMinutes', () => console.error('The meeting action updateMinutes is not bound')),
    stopSummarizing: safely('stopSummarizing', () => console.error('The meeting action stopSummarizing is not bound')),
    reportDeviceListFailure: logFailure('Could not list recording devices'),
    reportSpawnFailure: logFailure('Could not start the recorder'),
    reportCreateFailure: logFailure('!!!'),
    reportSummaryFailure: logFailure('Could not summarize'),
    reportExportFailure: logFailure('Could not export'),
    reportExitFailure: logFailure('Could not stop the recorder'),
  },
}).createMachine({
  id: 'assistantMachine',
  context: ({ input }) => initialContext(input),
  initial: 'selectFile',
  states: {
    selectFile: {
      id: 'selectFile',
      initial: 'ready',
      always: { guard: 'hasFile', target: '#assistant' },
      states: {
        ready: {
          on: {
            CREATE_MEDIA: { target: 'creating', actions: ['resetRecording', 'setCreateEvent'] },
            LOAD_MEDIA: {
              guard: 'eventHasFile',
              target: 'loading',
              actions: ['resetRecording', 'loadMedia', 'openMedia'],
            },
            SELECT_DEVICE: 'loadingAvailableDevices',
          },
        },
        // A list that cannot be read still leads to the dialog, which says
        // there is no device and offers its way out.
        loadingAvailableDevices: loadingDevicesThen('selectingDevice'),
        selectingDevice: {
          on: {
            DEVICE_SELECTED: { target: 'ready', actions: 'setDevice' },
            CANCEL_DEVICE_SELECTION: 'ready',
          },
        },
        creating: {
          invoke: {
            id: 'createMedia',
            src: 'createMedia',
            input: ({ context }) => ({ calendarEvent: context.calendarEvent }),
            onDone: {
              target: '#assistant.recorder.loadingAvailableDevices',
              actions: assign(({ event }) => ({
                file: event.output?.file ?? null,
                transcript: event.output?.transcript ?? null,
              })),
            },
            onError: { actions: 'reportCreateFailure' },
          },
        },
        // The loaded file is in the context already; the eventless transition above moves on.
        loading: {},
      },
    },
    assistant: {
      id: 'assistant',
      type: 'parallel',
      entry: 'prepareMedia',
      exit: 'cancelTranscribeRequests',
      on: {
        EXIT_ASSISTANT: '#exiting',
        LOAD_MEDIA: {
          guard: 'eventHasFile',
          target: '#selectFile.loading',
          actions: ['stopRecorder', 'resetRecording', 'loadMedia', 'openMedia'],
        },
        SET_RT_TRANSCRIBE: {
          actions: [
            assign(({ event }) => ({ rtTranscribe: event.type === 'SET_RT_TRANSCRIBE' && event.value === true })),
            safely('log', () => console.log('setting rtTranscribe')),
          ],
        },
        SET_RT_SUMMARIZE: { actions: safely('log', () => console.log('RT Summarize not available now')) },
        // Requests that arrive where the transcriber takes none are dropped.
        START_TRANSCRIBING: { actions: 'forgetTranscribeRequest' },
      },
      states: {
        recorder: {
          initial: 'ready',
          states: {
            ready: {
              always: { guard: 'recordProgressSet', target: 'complete' },
              on: {
                START_RECORDING: { target: 'loadingAvailableDevices', actions: 'resetRecordProgress' },
                DEVICE_SELECTED: { actions: 'setDevice' },
              },
            },
            loadingAvailableDevices: loadingDevicesThen('pendingRecord'),
            pendingRecord: {
              always: { guard: 'deviceNameSet', target: 'spawning' },
              on: {
                DEVICE_SELECTED: { target: 'pendingRecord', reenter: true, actions: 'setDevice' },
                CANCEL_DEVICE_SELECTION: 'ready',
              },
            },
            spawning: {
              entry: safely('log', () => console.log('spawning ffmpeg record')),
              invoke: {
                id: 'spawnRecordProcess',
                src: 'spawnRecordProcess',
                input: ({ context, self }) => ({
                  file: context.file,
                  deviceName: context.deviceName,
                  recordingCallback: context.recordingCallback,
                  send: (e: AssistantEvent) => self.send(e),
                }),
                onDone: {
                  target: 'recording',
                  actions: [
                    assign(({ event }) => ({ ffmpegProcess: event.output ?? null })),
                    safely('log', () => console.log('finished spawning')),
                  ],
                },
                onError: { actions: 'reportSpawnFailure' },
              },
            },
            recording: {
              on: {
                STOP_RECORDING: { guard: 'forOpenFile', target: 'stopping' },
                RECORDING_PROGRESS: { actions: ['updateRecordProgress', 'sendTranscribeIfEnabled'] },
              },
            },
            // The recorder leaves the context as its stop starts; the service waits for that stop.
            stopping: {
              entry: ['stopRecorder', 'clearRecorder'],
              invoke: {
                id: 'stopRecordProcess',
                src: 'stopRecordProcess',
                input: ({ context }) => ({ file: context.file }),
                onDone: { target: 'complete', actions: safely('log', () => console.log('stopping...')) },
                onError: { target: 'complete', actions: safely('log', () => console.log('stop error')) },
              },
            },
            complete: {},
          },
        },
        transcriber: {
          initial: 'ready',
          states: {
            ready: {
              always: { guard: 'transcribeProgressSet', target: 'complete' },
              on: {
                START_TRANSCRIBING: {
                  guard: 'forOpenFile',
                  target: 'transcribing',
                  actions: [
                    'forgetTranscribeRequest',
                    safely('log', () => console.log('received start transcribing (from ready)')),
                    assign(({ context, event }) => ({
                      transcribeProgress: startOf(event) ?? context.transcribeProgress,
                    })),
                  ],
                },
              },
            },
            transcribing: {
              always: { guard: 'redoClearsLines', actions: assign({ transcription: () => [] }) },
              invoke: {
                id: 'transcribeRecording',
                src: 'transcribeRecording',
                input: ({ context }) => ({ file: context.file, transcribeProgress: context.transcribeProgress }),
                onDone: {
                  target: 'dedupe',
                  actions: assign(({ event }) =>
                    event.output
                      ? {
                          transcription: event.output.transcription,
                          transcribeProgress: event.output.transcribeProgress,
                        }
                      : {},
                  ),
                },
                onError: {
                  target: 'error',
                  actions: safely('log', ({ event }) =>
                    console.error('Transcription stopped:', errorText(failureOf(event))),
                  ),
                },
              },
              on: {
                STOP_TRANSCRIBING: {
                  target: 'complete',
                  actions: safely('log', ({ event }) =>
                    console.log('Stopped transcribing - ' + String('reason' in event ? event.reason : undefined)),
                  ),
                },
              },
            },
            dedupe: {
              after: { TRANSCRIBE_DELAY: 'complete' },
            },
            complete: {
              on: {
                START_TRANSCRIBING: {
                  guard: 'forOpenFile',
                  target: 'transcribing',
                  actions: [
                    'forgetTranscribeRequest',
                    safely('log', () => console.log('received start transcribing (from complete)')),
                    assign(({ context, event }) => ({
                      transcribeProgress: startOf(event) === 0 ? 0 : context.transcribeProgress,
                    })),
                  ],
                },
              },
            },
            // Transcription stays off until the meeting is opened again.
            error: {},
          },
        },
        summarizer: {
          initial: 'ready',
          states: {
            ready: {
              always: { guard: 'summaryHasField', target: 'complete' },
              on: { START_SUMMARIZING: { guard: 'hasTranscription', target: 'starting' } },
            },
            starting: {
              invoke: {
                id: 'summarize',
                src: 'summarize',
                input: ({ context, self }) => ({
                  file: context.file,
                  transcript: context.transcript,
                  summary: context.summary,
                  transcription: context.transcription,
                  send: (e: AssistantEvent) => self.send(e),
                }),
                onDone: 'summarizing',
                // Back to rest: `ready` passes on to `complete` when minutes are kept.
                onError: { target: 'ready', actions: 'reportSummaryFailure' },
              },
              on: {
                STOP_SUMMARIZING: {
                  target: 'ready',
                  actions: ['stopSummarizing', safely('log', () => console.log('received stop summarizing'))],
                },
                SUMMARY_COMPLETE: { guard: 'forOpenFile', target: 'complete', actions: 'addSummaryData' },
              },
            },
            summarizing: {
              on: {
                STOP_SUMMARIZING: { target: 'ready', actions: 'stopSummarizing' },
                SUMMARY_COMPLETE: { guard: 'forOpenFile', target: 'complete', actions: 'addSummaryData' },
              },
            },
            complete: {
              on: { START_SUMMARIZING: { guard: 'hasTranscription', target: 'starting' } },
            },
          },
        },
        exporter: {
          initial: 'ready',
          on: {
            START_EXPORTING: {
              guard: 'knownDestination',
              target: '.exporting',
              actions: assign(({ context, event }) => {
                if (event.type !== 'START_EXPORTING') return {};
                return { exportStatus: { ...context.exportStatus, [event.destination]: 'requested' as const } };
              }),
            },
          },
          states: {
            ready: {},
            exporting: {
              invoke: {
                id: 'export',
                src: 'export',
                input: ({ context }) => ({ file: context.file, exportStatus: context.exportStatus }),
                onDone: { target: 'complete', actions: assign(({ event }) => ({ exportStatus: event.output })) },
                onError: { target: 'error', actions: 'reportExportFailure' },
              },
              // A request while one runs is dropped.
              on: { START_EXPORTING: {} },
            },
            complete: {},
            error: {},
          },
        },
        updater: {
          initial: 'ready',
          states: {
            ready: {
              on: {
                START_UPDATING: {
                  guard: 'forOpenFile',
                  target: 'dedupeUpdate',
                  actions: 'updateMinutes',
                },
              },
            },
            // At most one copy per cool-down; the latest one that arrived meanwhile follows when it ends.
            dedupeUpdate: {
              exit: 'flushPendingUpdate',
              after: {
                MINUTES_UPDATE_DELAY: [
                  { guard: 'hasPendingUpdate', target: 'dedupeUpdate', reenter: true },
                  { target: 'ready' },
                ],
              },
              on: { START_UPDATING: { guard: 'forOpenFile', actions: 'keepPendingUpdate' } },
            },
          },
        },
        eventViewer: {
          initial: 'eventPending',
          on: {
            SET_EVENT: {
              target: '.eventReady',
              actions: [safely('log', ({ event }) => console.log('SET_EVENT:', event)), 'setEvent'],
            },
          },
          states: {
            eventPending: {},
            eventReady: { always: { guard: 'noCalendarEvent', target: 'eventPending' } },
          },
        },
      },
    },
    // A stop already running (closed while stopping) is waited for, never started again.
    exiting: {
      id: 'exiting',
      entry: ['stopRecorder', 'clearRecorder'],
      invoke: {
        id: 'stopRecordProcess',
        src: 'stopRecordProcess',
        input: ({ context }) => ({ file: context.file }),
        onDone: {
          target: '#selectFile',
          actions: [safely('log', () => console.log('exiting...')), 'clearFile', 'clearEvent'],
        },
        onError: { actions: 'reportExitFailure' },
      },
    },
  },
});

export type AssistantMachine = typeof assistantMachine;
