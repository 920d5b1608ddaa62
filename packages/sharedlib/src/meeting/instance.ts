// The one meeting chart of the page, started when this module is first
// loaded and never stopped, with the store views read and the functions
// that start and stop a meeting from anywhere.
import { readable, type Readable } from 'svelte/store';
import { createActor, type SnapshotFrom } from 'xstate';
import type { CalendarEvent, RecordingInfo } from '@ostrel/common';
import { newCalendarEvent } from '../calendar/new-event';
import type { StatePaths } from '../core/chart-actions';
import { addMeeting } from '../notion/export';
import { getConfig } from '../settings/config';
import { requestMediaDevice } from '../settings/devices';
import type { MediaFile } from '../core/media-file';
import { stopSummary, summarize } from '../llm/summarize';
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
  summarize: (name, content, attendees, format, apiKey, model, template, handler, signal) =>
    summarize(
      name,
      content,
      attendees,
      format,
      apiKey,
      model,
      template,
      (record) => handler(record as PartialMinutes),
      signal,
    ),
  stopSummary,
  addMeeting,
  getConfig: () => {
    const { apiKey, gptModel } = getConfig();
    return { apiKey, gptModel };
  },
});

/** The bound actions: the summary stop and the copy of minutes into the store. */
export const { stopSummarizing, updateMinutes } = bindings.actions;

let started: typeof assistantService | undefined;
let setState: ((state: AssistantState) => void) | undefined;
let lastState: AssistantState | undefined;

/** Sends RECORDING_PROGRESS for each progress report of the recorder. */
export function recordingCallback(data: RecordingInfo): void {
  started?.send({ type: 'RECORDING_PROGRESS', data });
}

export const assistantService = createActor(assistantMachine.provide(bindings), {
  input: { recordingCallback },
  inspect: (inspection) => {
    if (inspection.type !== '@xstate.snapshot' || inspection.actorRef.sessionId !== inspection.rootId) return;
    const state = inspection.snapshot as unknown as AssistantState;
    if (state === lastState) return;
    lastState = state;
    setState?.(state);
    const type = inspection.event.type;
    if (!QUIET_EVENTS.has(type)) console.log(` [${type}] Machine State:`, state.value, 'file', state.context.file);
  },
});

/** The chart's current state: `value`, `context` and `matches(path)`. */
const current = () => lastState ?? (assistantService.getSnapshot() as unknown as AssistantState);

export const assistantState: Readable<AssistantState> = readable<AssistantState>(current(), (set) => {
  setState = set;
  set(current());
  return () => (setState = undefined);
});

/** Sends one event to the chart and answers the state it led to. */
export function assistantSend(event: AssistantEvent): AssistantState {
  assistantService.send(event);
  return assistantService.getSnapshot() as unknown as AssistantState;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Starts a new meeting from a menu: a new calendar event, new media, then
 * the event, the window and the recording, one turn of the event loop apart.
 * The chart is usually still creating the media when the later ones arrive,
 * so it drops them; recording then starts on its own once the media exists.
 */
export async function startNewRecording(): Promise<void> {
  const calendarEvent: CalendarEvent = newCalendarEvent();
  assistantSend({ type: 'CREATE_MEDIA', calendarEvent });
  await nextTurn();
  assistantSend({ type: 'SET_EVENT', calendarEvent });
  await nextTurn();
  assistantSend({ type: 'SHOW_MEETING', calendarEvent });
  await nextTurn();
  viewer.update((v) => ({ ...v, newItemModalOpen: false }));
  await nextTurn();
  assistantSend({ type: 'START_RECORDING' });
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
