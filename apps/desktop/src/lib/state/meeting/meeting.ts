// The meeting window wired to the page's chart, stores and dialogs.
import { writable } from 'svelte/store';
import {
  assistantSend,
  assistantState,
  deleteRecording,
  discardIfNeverRecorded,
  getHandler,
  stopRecordingAction,
  transcripts,
  transcriptsView,
  type AssistantState,
  type ConfirmOptions,
  type MediaFile,
  type MessageOptions,
} from '@ostrel/sharedlib';
import { createCloseModal, createDeleteMeeting, type Dialogs, type Tab } from './meeting-window';

/** The tab the user picked, until the window closes. */
export const userSelectedTab = writable<Tab | null>(null);

let current: AssistantState;
assistantState.subscribe((s) => (current = s));

/** The shell's dialogs. */
export const dialogs: Dialogs = {
  async confirm(message: string, options: ConfirmOptions) {
    return getHandler().confirm(message, options);
  },
  async message(message: string, options: MessageOptions) {
    await getHandler().message(message, options);
  },
};

const closeMeeting = createCloseModal({
  ...dialogs,
  state: () => current,
  forgetTab: () => userSelectedTab.set(null),
  stopRecording: stopRecordingAction,
  clearActive: () => {
    transcripts.clearActive();
    transcriptsView.update((v) => ({ ...v, modalOpen: false }));
  },
  send: (event) => void assistantSend(event),
});

/** Longest wait for the chart to finish closing before a delete goes ahead. */
const CLOSE_WAIT_MS = 30_000;

/**
 * Resolves once the chart has left `exiting` (the recorder stopped and
 * measured): true, or false when it had not after the longest wait.
 */
function chartClosed(): Promise<boolean> {
  return new Promise((resolve) => {
    let unsubscribe = () => {};
    const timer = setTimeout(() => done(false), CLOSE_WAIT_MS);
    function done(left: boolean) {
      clearTimeout(timer);
      queueMicrotask(() => unsubscribe());
      resolve(left);
    }
    unsubscribe = assistantState.subscribe((s) => {
      if (!s.matches('exiting')) done(true);
    });
  });
}

/**
 * The window's close: a new meeting that never recorded (its device dialog
 * cancelled, say) and was never named is not kept once the chart has let it
 * go, its recorder (even one still starting) stopped. A chart still closing
 * after the longest wait keeps it.
 */
export async function closeModal(): Promise<boolean> {
  const file = current?.context.file ?? null;
  const closed = await closeMeeting();
  if (closed && file) {
    void chartClosed()
      .then((left) => left && discardIfNeverRecorded(file))
      .catch((e) => console.error('Could not remove the empty meeting:', e));
  }
  return closed;
}

export const deleteMeeting = createDeleteMeeting<MediaFile>({
  ...dialogs,
  state: () => current,
  closeModal: closeMeeting,
  closed: chartClosed,
  deleteRecording,
});
