// The meeting chart: recording, live transcription and minutes.
export {
  assistantMachine,
  minutesUpdateOf,
  TRANSCRIBE_DELAY,
  MINUTES_UPDATE_DELAY,
  TRANSCRIBE_INTERVAL,
} from './machine';
export type { AssistantMachine } from './machine';
export { createAssistantServices, writeMinutes, STOP_SETTLE_MS, NO_RESULT } from './services';
export type { AssistantDeps, Summarize, AssistantBindings, BoundActionArgs } from './services';
export type {
  AssistantContext,
  AssistantEvent,
  AssistantInput,
  ExportDestination,
  ExportMap,
  ExportStatus,
  PartialMinutes,
  TranscribeCompleteResult,
  MinutesUpdate,
} from './types';
export {
  assistantService,
  assistantState,
  assistantSend,
  startNewRecording,
  stopRecordingAction,
  updateTranscript,
  recordingCallback,
  stopSummarizing,
  updateMinutes,
} from './instance';
export type { AssistantState, AssistantStatePath } from './instance';
