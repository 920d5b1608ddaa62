// What the export end-to-end test loads into the real page: the meeting
// chart, the stores it reads and writes, and the platform handler.
export { NativeLib } from '@ostrel/nativelib';
export { setHandler, config, transcripts, assistantSend, assistantState } from '@ostrel/sharedlib';
