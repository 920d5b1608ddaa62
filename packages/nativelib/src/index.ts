export { invoke, invokeText, listen, deliverEvent, isNativeShell, onCloseRequested } from './bridge';
export { unpackRows, packRows } from './packed-rows';
export type { UnlistenFn } from './bridge';
export { NativeLib } from './native-lib';
export { DurableStore } from './durable-store';
export {
  RECORDINGS_DIR,
  WAV_DIR,
  getAppCacheDir,
  getRecordingsDir,
  getWaveDir,
  ensureAllDirectories,
} from './directories';
export {
  getFileMetaData,
  getFileLastModifiedDate,
  getTimestamp,
  deleteFile,
  recordingLeftovers,
  deleteRecordingFiles,
} from './files';
export { shellSqlDriver } from './sql-driver';
export * as services from './services';
export { startDragging, onDragDropEvent, DRAG_DROP_EVENTS } from './window';
export type { DragDropEvent, DropPosition } from './window';
export {
  getDatabaseModels,
  loadFromDB,
  LOAD_PAGE_ROWS,
  saveTranscriptsToDB,
  upsertTranscripts,
  saveTranscriptsLocal,
  deleteTranscriptLocal,
  forgetTranscriptLocal,
  saveToDisk,
  saveListToDisk,
  saveTranscriptsFile,
  saveGoals,
  loadGoalsFromCache,
  readGoalsList,
  asideFileName,
  loadFromCache,
  loadTranscriptsFromFile,
  migrateLegacyStorage,
  settleCutReplacement,
  storedMeetingsNotLoaded,
  unloadedRowsRefusal,
  backupFileName,
  saveBackupFile,
  openBackupFile,
  LEGACY_FILE,
  GOALS_FILE,
} from './persistence';
export type { RestoreOutcome, ConfirmRemoval } from './persistence';
export {
  batchesOf,
  bringIndexInLine,
  createdNumberedList,
  documentId,
  emptyTranscriptDocument,
  indexTranscripts,
  reindexTranscripts,
  REINDEX_BATCH_CHARS,
  toTranscriptDocument,
} from './search-index';
export { refusedMeetingsMessage } from './transcript-list-file';
export type { RefusedMeeting } from './transcript-list-file';
export { SQLITE_MAX_VARIABLES, TABLE_PART_BYTES } from './table-replacement';
export { READ_PART_BYTES, WRITE_PART_BYTES, writeTextParts } from './text-files';
export { pacer } from './pace';
export {
  DATABASE,
  TRANSCRIPT_TABLE,
  TRANSCRIPT_COLUMNS,
  toRow,
  fromRow,
  MEETING_ROW_LIMIT_BYTES,
  MEETING_ROW_LIMIT_TEXT,
  meetingRow,
  transcriptModelOf,
  openDatabaseModels,
} from './transcript-table';
export type { TranscriptRow, TranscriptDatabaseModels } from './transcript-table';
export { dialogService, shellService, fsService } from './services';
export type { DialogFilter } from './services';
export { execute, spawn, stdinWrite } from './companion';
export type { Child, ChildListener, ChildEventKind, ChildEventPayload, ChildExit, ExecuteOutput } from './companion';
export {
  getAvailableDevicesMap,
  startRecording,
  stopRecording,
  createMP3,
  create16bitWav,
  getDuration,
  probeRecording,
  rebuildRecording,
  parseRecordingLog,
  waitForFile,
  sideFiles,
  RunningRecorder,
  RECORDER_EXIT_TIMEOUT_MS,
} from './recorder';
export type { RecorderExit } from './recorder';
