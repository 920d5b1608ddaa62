// What the meeting end-to-end test loads into the real page: the meeting
// chart with its services, the stores it writes, and the platform handler.
export { NativeLib, invoke } from '@ostrel/nativelib';
export {
  setHandler,
  MediaFile,
  assistantService,
  recordingCallback,
  config,
  transcripts,
  transcriptsView,
  assistantState,
  assistantSend,
  startNewRecording,
  stopRecordingAction,
  getTranscriptOutput,
} from '@ostrel/sharedlib';
