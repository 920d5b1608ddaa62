// The frame reaches the meeting chart through these two names.
import { assistantSend } from '@ostrel/sharedlib';

export { startNewRecording } from '@ostrel/sharedlib';

/** Opens the device dialog from the navigation tree ("Devices"). */
export function selectDevice(): void {
  assistantSend({ type: 'SELECT_DEVICE' });
}
