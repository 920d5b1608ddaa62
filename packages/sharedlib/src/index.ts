// The Markdown reader, the chat tools and what runs them are loaded on first
// use and are not exported here: a value exported from this index lands in
// the page's main script. Their types are.
export { setHandler, getHandler, whenHandlerSet } from './core/handler';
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
} from './core/handler-types';
export { MediaFile } from './core/media-file';
export type { MediaFileJSON } from './core/media-file';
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
} from './core/errors';
export { createStoreHandle, DEFAULT_UPDATE_TIMEOUT_MS, DEFAULT_RETRY_TIMEOUT_MS } from './core/store-handle';
export type { StoreHandle, TimingOptions, FetchItem } from './core/store-handle';
export {
  createUserStore,
  emptyUser,
  user,
  setUser,
  resetUser,
  loadStoredUser,
  userAuthToken,
  isSignedIn,
  userStoreHandle,
} from './account/user';
export type { UserStore } from './account/user';
export {
  createConfigStore,
  emptyConfig,
  DEFAULT_API_ENDPOINT,
  config,
  apiEndpointStore,
  loadConfig,
  getConfig,
  getApiEndpoint,
  STORED_KEY,
  typedKey,
} from './settings/config';
export type { ConfigStore, DevicesLoaded } from './settings/config';
export { isTranscriptOpen } from './core/transcript';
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
} from './core/transcript';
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
} from './recordings/timecode';
export {
  createTranscriptStores,
  transcripts,
  transcriptsView,
  playback,
  active,
  filterTranscripts,
  recordedTranscripts,
  AUTOSAVE_DELAY_MS,
} from './recordings/transcripts-store';
export type { TranscriptsStore, TranscriptStores } from './recordings/transcripts-store';
export { deleteRecording } from './recordings/delete-recording';
export {
  discardIfNeverRecorded,
  planRecovery,
  recoverUnfinishedRecordings,
  sideTrackPaths,
  SIDE_TRACKS,
} from './recordings/recording-recovery';
export type { RecordingProbe, RecoverySource, RecoveryPlan, SideTrack } from './recordings/recording-recovery';
export { viewer, initialViewer, setViewer, effectiveView } from './navigation/viewer';
export type { Viewer, ViewType, TimeGrain, Folder } from './navigation/viewer';
export type { Memory, MemoryDay } from './recordings/memory';
export {
  NODE_KINDS,
  isNodeKind,
  introSidebar,
  shownTree,
  rootNode,
  uniqueByKey,
  drawnChildren,
  recordingLabel,
  recordingNode,
  withLocalMeetings,
} from './navigation/sidebar-tree';
export type { NodeKind, RecordedTranscript } from './navigation/sidebar-tree';
export { sidebarAll } from './navigation/sidebar-all';
export { goals, addGoals, createGoalsStore, goalStatusEnum, isGoalStatus } from './goals/goals';
export type { Goals, GoalsStore, GoalInput } from './goals/goals';
export {
  CLIENT_ID,
  REQUEST_TIMEOUT_MS,
  setRequestTimeout,
  getPrivateClient,
  fetchSignedInUser,
  storeSignedInUser,
  loadSignedInUser,
  getExternalOstrelLink,
  isAuthFailure,
  toRequestError,
} from './account/api';
export type { FetchedUser } from './account/api';
export {
  emptySidebar,
  sidebarStore,
  sidebarDataModel,
  updateSidebar,
  resetSidebar,
  loadStoredSidebar,
  fetchSidebar,
} from './navigation/sidebar';
export { signOut } from './session/sign-out';
export { continueSignIn, openDefaultBrowser, markSignInPending, SIGN_IN_PENDING_MS } from './session/sign-in';
export { loadLayout, updateLayout } from './session/layout';
export { saveTranscriptsAsMemories, toMemory } from './account/memories';
export type { MemoryCreateInput, TranscriptCreateInput } from './account/memories';
export { devices, availableDevices, selectedDeviceIndex, requestMediaDevice, storeLoadedDevices } from './settings/devices';
export type { Devices } from './settings/devices';
export { summarize, summarizeTranscript, stopSummary, upperLimit } from './llm/summarize';
export type { SummaryHandler } from './llm/summarize';
export { toChunks } from './llm/chunks';
export type { Tag, ParsedMinutes } from './llm/markdown';
export { messageSynthesizers, dayPlanningSystemMessage } from './llm/prompts';
export type { MessageSynthesizer, ChatMessage } from './llm/prompts';
export {
  emptyMinutes,
  emptyTodayTasksGoals,
  emptyRecord,
  foldMinutes,
  foldTodayTasksGoals,
  foldRecords,
} from './llm/records';
export type { SummaryRecord } from './llm/records';
export { getEncoder, encodeText, countChatTokens } from './llm/tokens';
export type { ChatTokenCount, ChatModelFamily } from './llm/tokens';
export { createChatClient, chatBaseUrl, OPENAI_BASE_URL } from './llm/chat-client';
export type { ChatFunction } from './llm/chat-functions';
export * from './calendar';
export {
  assistantMachine,
  minutesUpdateOf,
  TRANSCRIBE_DELAY,
  MINUTES_UPDATE_DELAY,
  TRANSCRIBE_INTERVAL,
} from './meeting/machine';
export type { AssistantMachine } from './meeting/machine';
export { createAssistantServices, writeMinutes, STOP_SETTLE_MS, NO_RESULT } from './meeting/services';
export { keyringProblem, keyringAdvice } from './settings/keyring-status';
export type { KeyringProblem } from './settings/keyring-status';
export { speechModel, modelHint, MODEL_FILE, OPEN_MODEL_FAILED } from './recordings/speech-model';
export type { SpeechModelState } from './recordings/speech-model';
export type { AssistantDeps, Summarize, AssistantBindings, BoundActionArgs } from './meeting/services';
export { lookBackWindow, TRANSCRIBE_PROMPT, windowStartOf, shiftSegmentLine, mergePassLines } from './recordings/pass';
export type { PassLines } from './recordings/pass';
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
} from './meeting/types';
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
} from './meeting/instance';
export type { AssistantState, AssistantStatePath } from './meeting/instance';
export { camelCaseToTitleCase } from './notion/title-case';
export {
  getNotion,
  postNotion,
  patchNotion,
  notionBaseUrl,
  withRetry,
  retryAfterMs,
  NOTION_API_BASE,
  NOTION_READ_VERSION,
  NOTION_WRITE_VERSION,
} from './notion/client';
export { addMeeting, KEY_REFUSED, splitText, matchAttendees, databaseMap } from './notion/export';
export {
  messages,
  initialMessages,
  systemPrompt,
  serviceAvatar,
  GREETING,
  ASSISTANT_NAME,
  ANSWER_NAME,
  USER_NAME,
} from './chat/messages';
export type { ActivityItem, CommentItem, TagsItem, ActivityTag, ActivityPerson, Messages } from './chat/messages';
export { ASSISTANT_AVATAR, USER_AVATAR } from './chat/avatars';
export { askQuestion } from './chat/ask';
export type { AskHooks } from './chat/ask';
export { buildHistory, fitHistory, ANSWER_ROOM } from './chat/history';
export type { HistoryMessage } from './chat/history';
export type { LineHit } from './chat/lunr-search';
export { normalizeSearchResult } from './search/normalize';
export type { NormalizedSearchResult } from './search/normalize';
export type { ChatInfo, ChatToolDeps } from './chat/tools';
export { chatInfoStore, createChatInfoStore } from './chat/chat-info';
export { processAndHighlight, CLIP_WORDS } from './search/highlight';
export type { Chunk } from './search/highlight';
export {
  MAX_SEARCH_RESULTS,
  MAX_CHUNKS_SHOWN,
  highlightedFields,
  highlightedFieldLabels,
  searchResultToItem,
  shownFields,
  getSearchResults,
} from './search/results';
export type { DisplayedSearchResult, ChunkField } from './search/results';
export { goalKeeperMachine, GOAL_TRANSCRIBE_INTERVAL, GOAL_MINUTES_UPDATE_DELAY } from './day-plan/machine';
export type { GoalKeeperMachine } from './day-plan/machine';
export {
  createGoalKeeperServices,
  sendOutput,
  planCounts,
  PLAY_AFTER_CREATE_MS,
  NO_TRANSCRIPTION_LINES,
} from './day-plan/services';
export type { GoalKeeperDeps, SummarizePlan, StreamCommandName } from './day-plan/services';
export { removeSquareBrackets, userInputOf, transcriptHandler, listenForTranscripts } from './day-plan/listener';
export type { GoalKeepContext, GoalKeepEvent, GoalKeepInput, PartialPlan } from './day-plan/types';
export {
  goalKeeperService,
  goalKeepState,
  goalKeepSend,
  sendSelectedDevice,
  createTranscriptListener,
} from './day-plan/instance';
export type { GoalKeepState, GoalKeepStatePath } from './day-plan/instance';
