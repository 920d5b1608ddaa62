// STUB: the frame reaches the meeting chart only through these two names.
// The chart itself is in place (`startNewRecording` and `assistantSend` of
// @ostrel/sharedlib), but until the meeting window and the device dialog can
// show what it does, a real start would record with nothing on screen to stop
// it. Whoever lands those views replaces this module with:
//   export { startNewRecording } from '@ostrel/sharedlib';
//   export const selectDevice = () => void assistantSend({ type: 'SELECT_DEVICE' });
import { setViewer } from '@ostrel/sharedlib';

/** Starts a new meeting. For now it only closes the new-meeting popover, as the real one does. */
export async function startNewRecording(): Promise<void> {
  setViewer({ newItemModalOpen: false });
}

/** Sends the meeting chart's SELECT_DEVICE, which opens the device dialog. */
export function selectDevice(): void {}
