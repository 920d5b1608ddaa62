// The floor every feature stands on: the platform port, media files,
// transcripts, errors, the stored-item handle and the chart helpers.
export { setHandler, getHandler, whenHandlerSet } from './handler';
export type {
  SharedLibHandler,
  IStore,
  ExecuteResult,
  TranscriptModel,
  DatabaseModels,
  ConfirmOptions,
  MessageOptions,
  RecorderProcess,
  RecorderExit,
  TranscribeArgs,
  HttpRequest,
  HttpResponse,
} from './handler-types';
export { MediaFile } from './media-file';
export type { MediaFileJSON } from './media-file';
export {
  errorText,
  NoSuchTableError,
  isNoSuchTableError,
  RecordingError,
  MissingCapturePermission,
  RequestError,
  isRequestError,
  CredentialStoreUnavailableError,
  isCredentialStoreUnavailable,
} from './errors';
export {
  UnavailableFileError,
  isUnavailableFileError,
  unavailableFileLine,
  TRANSCRIPTION_STOPPED,
} from './unavailable-file';
export type { UnavailableReason } from './unavailable-file';
export { keyringCause, keyringLine, reportKeyringFailure, KEYRING_SITUATIONS } from './keyring-failure';
export type { KeyringCause, KeyringSituation } from './keyring-failure';
export { createStoreHandle, DEFAULT_UPDATE_TIMEOUT_MS, DEFAULT_RETRY_TIMEOUT_MS } from './store-handle';
export type { StoreHandle, TimingOptions, FetchItem } from './store-handle';
export { isTranscriptOpen } from './transcript';
export type {
  Transcript,
  TranscriptStatus,
  TimeData,
  TranscriptOutputLine,
  TranscriptOutput,
  Transcripts,
  TranscriptsView,
  Playback,
  ActiveTranscript,
  NoTranscript,
} from './transcript';
