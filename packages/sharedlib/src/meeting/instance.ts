// The one meeting chart of the page, started when this module is first
// loaded and never stopped, with the store views read and the functions
// that start and stop a meeting from anywhere.
import { get, type Readable } from 'svelte/store';
import type { SnapshotFrom } from 'xstate';
import type { CalendarEvent, RecordingInfo } from '@ostrel/common';
import { newCalendarEvent } from '../calendar/new-event';
import type { StatePaths } from '../core/chart-actions';
import { publishChart } from '../core/chart-store';
import { addMeeting } from '../notion/export';
import { getConfig } from '../settings/config';
import { requestMediaDevice } from '../settings/devices';
import type { MediaFile } from '../core/media-file';
import { stopSummary } from '../llm/summarize';
import { summarizerFor } from '../llm/summarize-call';
import { transcripts } from '../recordings/transcripts-store';
import { viewer } from '../navigation/viewer';
import { assistantMachine } from './machine';
import { createAssistantServices, writeMinutes } from './services';
import type { AssistantEvent, PartialMinutes } from './types';

type Snapshot = SnapshotFrom<typeof assistantMachine>;

/** Dotted names of the chart's states, as views ask for them ("assistant.recorder.ready"). */
export type AssistantStatePath = StatePaths<Snapshot['value']>;

/** The chart's state: `value`, `context`, and whether it is in a named state. */
export type AssistantState = Omit<Snapshot, 'matches'> & { matches(path: AssistantStatePath): boolean };

/** Events that come too often to log every state they lead to. */
const QUIET_EVENTS = new Set([
  'RECORDING_PROGRESS',
  'START_TRANSCRIBING',
  'START_UPDATING',
  'xstate.done.actor.transcribeRecording',
]);

const bindings = createAssistantServices({
  transcripts,
  requestMediaDevice,
  summarize: summarizerFor<'meetingMinutes', PartialMinutes>(),
  stopSummary,
  addMeeting,
  getConfig: () => {
    const { apiKey, gptModel } = getConfig();
    return { apiKey, gptModel };
  },
});

const providedMachine = assistantMachine.provide(bindings);

/** The bound actions: the summary stop and the copy of minutes into the store. */
export const { stopSummarizing, updateMinutes } = bindings.actions;

let started: typeof assistantService | undefined;

/** Sends RECORDING_PROGRESS for each progress report of the recorder. */
export function recordingCallback(data: RecordingInfo): void {
  started?.send({ type: 'RECORDING_PROGRESS', data });
}

const chart = publishChart<typeof providedMachine, AssistantState>(
  providedMachine,
  { recordingCallback },
  (state, type) => {
    if (!QUIET_EVENTS.has(type)) console.log(` [${type}] Machine State:`, state.value, 'file', state.context.file);
  },
);

export const assistantService = chart.actor;

/** The chart's current state: `value`, `context` and `matches(path)`. */
export const assistantState: Readable<AssistantState> = chart.state;

/** Sends one event to the chart and answers the state it led to. */
export function assistantSend(event: AssistantEvent): AssistantState {
  return chart.send(event);
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Starts a new meeting from a menu: a new calendar event, new media, then
 * the event, the window and the recording, one turn of the event loop apart.
 * The chart is meant to be still creating the media when the later ones
 * arrive, so it drops them; recording then starts on its own once the media
 * exists. On a busy machine creation can finish within a turn, and the
 * chart would take SET_EVENT and open the new meeting on its event tab, so
 * once creation was started here they go only while it is still running.
 */
export async function startNewRecording(): Promise<void> {
  const calendarEvent: CalendarEvent = newCalendarEvent();
  const creating = assistantSend({ type: 'CREATE_MEDIA', calendarEvent }).matches('selectFile.creating');
  const sendWhileCreating = (event: AssistantEvent) => {
    if (!creating || get(assistantState).matches('selectFile.creating')) assistantSend(event);
  };
  await nextTurn();
  sendWhileCreating({ type: 'SET_EVENT', calendarEvent });
  await nextTurn();
  sendWhileCreating({ type: 'SHOW_MEETING', calendarEvent });
  await nextTurn();
  viewer.update((v) => ({ ...v, newItemModalOpen: false }));
  await nextTurn();
  sendWhileCreating({ type: 'START_RECORDING' });
}

export function stopRecordingAction(): void {
  assistantSend({ type: 'STOP_RECORDING', reason: 'User pressed stop button' });
}

/** Copies minutes into the store entry of `file` (when it has a meeting block) and notifies. */
export function updateTranscript(file: MediaFile, minutes: PartialMinutes | null): void {
  writeMinutes(transcripts, file, minutes);
}

started = assistantService;
assistantService.start();
