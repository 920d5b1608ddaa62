// Recordings and their transcripts: the store, timecodes, transcription
// passes, deletion and the recovery of unfinished recordings.
export {
  msToTimeCode,
  msTranscriptionToTimeCode,
  parseRawOutput,
  timecodeToTimeData,
  timeDataToSeconds,
  formatVttOutput,
  getTranscriptOutput,
  timestampStrToSeconds,
  sleep,
} from './timecode';
export {
  createTranscriptStores,
  transcripts,
  transcriptsView,
  playback,
  active,
  filterTranscripts,
  recordedTranscripts,
  AUTOSAVE_DELAY_MS,
} from './transcripts-store';
export type { TranscriptsStore, TranscriptStores } from './transcripts-store';
export { deleteRecording } from './delete-recording';
export {
  discardIfNeverRecorded,
  planRecovery,
  recoverUnfinishedRecordings,
  sideTrackPaths,
  SIDE_TRACKS,
} from './recording-recovery';
export type { RecordingProbe, RecoverySource, RecoveryPlan, SideTrack } from './recording-recovery';
export type { Memory, MemoryDay } from './memory';
export { speechModel, modelHint, MODEL_FILE, OPEN_MODEL_FAILED } from './speech-model';
export type { SpeechModelState } from './speech-model';
export { lookBackWindow, TRANSCRIBE_PROMPT, windowStartOf, shiftSegmentLine, mergePassLines } from './pass';
export type { PassLines } from './pass';
