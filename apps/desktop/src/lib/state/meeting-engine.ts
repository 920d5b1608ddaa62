// STUB: the meeting engine (the meeting chart and its services) replaces this
// module. The frame calls only these two names; keep them when replacing.
import { setViewer } from '@ostrel/sharedlib';

/**
 * Starts a new meeting: creates the media, opens the meeting window and
 * records. Until the engine lands it only closes the new-meeting popover, as
 * the real one does once the meeting window opens.
 */
export async function startNewRecording(): Promise<void> {
  setViewer({ newItemModalOpen: false });
}

/** Sends the meeting chart's SELECT_DEVICE, which opens the device dialog. */
export function selectDevice(): void {}
