// What the meeting window shows and does, read from the meeting chart: the
// default tab, each control's label and whether it is enabled, the close
// routine and "Delete recording". Components only draw these.
import type { AssistantEvent, AssistantStatePath, ConfirmOptions, MessageOptions } from '@ostrel/sharedlib';

/** The part of the chart's state the window reads. */
export interface ChartView {
  matches(path: AssistantStatePath): boolean;
  context: { transcript?: { editedOutput?: unknown[] } | null };
}

export const TABS = ['Event', 'Transcription', 'Summary'] as const;
export type Tab = (typeof TABS)[number];

/** Complete minutes first, then a linked event, else the lines. */
export function defaultTab(state: ChartView): Tab {
  if (state.matches('assistant.summarizer.complete')) return 'Summary';
  if (state.matches('assistant.eventViewer.eventReady')) return 'Event';
  return 'Transcription';
}

export interface Control {
  label: string;
  enabled: boolean;
}

/** A control that sends one event when it is used. */
export interface EventControl extends Control {
  event: AssistantEvent;
}

export interface MeetingControls {
  record: Control & { recording: boolean };
  stop: Control;
  transcription: EventControl;
  export: EventControl;
  delete: Control;
  /** The audio player is there only once the recording is complete. */
  player: boolean;
}

export function meetingControls(state: ChartView): MeetingControls {
  const is = (path: AssistantStatePath) => state.matches(path);
  const transcribing = is('assistant.transcriber.transcribing');
  const exporting = is('assistant.exporter.exporting');
  return {
    record: { label: 'Record', enabled: is('assistant.recorder.ready'), recording: is('assistant.recorder.recording') },
    stop: { label: 'Stop', enabled: is('assistant.recorder.recording') },
    transcription: transcribing
      ? {
          label: 'Stop transcription',
          enabled: true,
          event: { type: 'STOP_TRANSCRIBING', reason: 'User pressed start summarizing' },
        }
      : {
          label: 'Redo transcription',
          enabled: is('assistant.transcriber.ready') || is('assistant.transcriber.complete'),
          event: { type: 'START_TRANSCRIBING', start: 0 },
        },
    export: {
      label: exporting
        ? 'Sending to Notion...'
        : is('assistant.exporter.complete')
          ? 'Re-send to Notion'
          : 'Send to Notion',
      enabled: is('assistant.summarizer.complete') && !exporting,
      event: { type: 'START_EXPORTING', destination: 'notion' },
    },
    delete: {
      label: 'Delete recording',
      enabled: is('assistant.recorder.complete') || is('assistant.recorder.ready'),
    },
    player: is('assistant.recorder.complete'),
  };
}

export type SummarizeForm = 'button' | 'link';

/** The minutes control: generate or regenerate while idle, else stop. */
export function summarizeControl(state: ChartView, form: SummarizeForm): EventControl {
  const idle = state.matches('assistant.summarizer.ready') || state.matches('assistant.summarizer.complete');
  if (idle) {
    const lines = state.context.transcript?.editedOutput?.length ?? 0;
    return {
      label: state.matches('assistant.summarizer.complete') ? 'Regenerate Summary' : 'Generate summary',
      enabled: lines > 0,
      event: form === 'button' ? { type: 'START_SUMMARIZING', start: 0 } : { type: 'START_SUMMARIZING' },
    };
  }
  const running = state.matches('assistant.summarizer.starting') || state.matches('assistant.summarizer.summarizing');
  return { label: 'Stop AI generating', enabled: form === 'link' || running, event: { type: 'STOP_SUMMARIZING' } };
}

export interface Dialogs {
  confirm(message: string, options: ConfirmOptions): Promise<boolean>;
  message(message: string, options: MessageOptions): Promise<void>;
}

export interface CloseDeps extends Dialogs {
  state(): ChartView;
  forgetTab(): void;
  stopRecording(): void;
  clearActive(): void;
  send(event: AssistantEvent): void;
}

/**
 * The window's one way out. Answers whether the meeting was closed: a
 * recording the user keeps, or minutes still being written, keep it open.
 */
export function createCloseModal(deps: CloseDeps): () => Promise<boolean> {
  return async function closeModal() {
    deps.forgetTab();
    if (deps.state().matches('assistant.recorder.recording')) {
      const stop = await deps.confirm('Are you sure you want to stop your recording', {
        title: 'Stop recording',
        kind: 'info',
        okLabel: 'Stop recording',
        cancelLabel: 'Cancel',
      });
      if (!stop) return false;
      deps.stopRecording();
    }
    const state = deps.state();
    if (state.matches('assistant.summarizer.starting') || state.matches('assistant.summarizer.summarizing')) {
      await deps.message('Please stop summarization to exit', { title: 'NoteLoom', kind: 'info' });
      return false;
    }
    deps.clearActive();
    deps.send({ type: 'EXIT_ASSISTANT' });
    return true;
  };
}

export interface DeleteDeps<F> extends Dialogs {
  state(): ChartView & { context: { file?: F | null } };
  closeModal(): Promise<boolean>;
  /** Resolves once the chart has finished closing the meeting (or after the longest wait). */
  closed(): Promise<unknown>;
  deleteRecording(file: F): Promise<unknown>;
}

/**
 * "Delete recording": after the user confirms, the meeting is closed, and
 * only once that went through is it deleted, so a refused close (minutes
 * still being written) deletes nothing.
 */
export function createDeleteMeeting<F>(deps: DeleteDeps<F>): () => Promise<boolean> {
  return async function deleteMeeting() {
    if (!meetingControls(deps.state()).delete.enabled) return false;
    const file = deps.state().context.file;
    const sure = await deps.confirm('This action cannot be undone. Are you sure?', {
      title: 'Delete recording?',
      kind: 'warning',
      okLabel: 'Delete',
      cancelLabel: 'Cancel',
    });
    if (!sure) return false;
    if (!(await deps.closeModal())) return false;
    if (!file) return false;
    await deps.closed();
    await deps.deleteRecording(file);
    return true;
  };
}

/** The part of the day-planning chart's state the device dialog reads. */
export interface DictationView {
  matches(path: 'keeper.recorder.pendingRecord'): boolean;
}

/** Which chart the device dialog answers. */
export type DeviceDialogChart = 'meeting' | 'dictation';

/** The meeting chart first: a recording or the list view waiting for a device; else a waiting dictation. */
export function deviceDialogChart(
  meeting: Pick<ChartView, 'matches'>,
  dictation?: DictationView,
): DeviceDialogChart | null {
  if (meeting.matches('assistant.recorder.pendingRecord') || meeting.matches('selectFile.selectingDevice')) {
    return 'meeting';
  }
  if (dictation?.matches('keeper.recorder.pendingRecord')) return 'dictation';
  return null;
}

/** The device dialog shows while a recording, the list view or a dictation waits for a device. */
export function deviceDialogShown(meeting: Pick<ChartView, 'matches'>, dictation?: DictationView): boolean {
  return deviceDialogChart(meeting, dictation) !== null;
}

export interface DeviceChoiceDeps {
  /** Sends to the meeting chart. */
  send(event: AssistantEvent): void;
  /** Answers the waiting dictation with the selected device's index; false without one. */
  answerDictation(): boolean;
  /** Keeps the name as the last used device (saved with the settings). */
  remember(deviceName: string): void;
}

/** "Done": only a listed device is taken, by the chart that waits; answers whether one was. */
export function chooseDevice(
  selected: string | null | undefined,
  listed: readonly string[],
  chart: DeviceDialogChart | null,
  deps: DeviceChoiceDeps,
): boolean {
  if (!chart || !selected || !listed.includes(selected)) return false;
  if (chart === 'meeting') deps.send({ type: 'DEVICE_SELECTED', deviceName: selected });
  else if (!deps.answerDictation()) return false;
  deps.remember(selected);
  return true;
}
