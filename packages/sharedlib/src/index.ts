// The Markdown reader, the chat tools and what runs them are loaded on first
// use and are not exported here: a value exported from this index lands in
// the page's main script. Their types are.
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
export { createStoreHandle, DEFAULT_UPDATE_TIMEOUT_MS, DEFAULT_RETRY_TIMEOUT_MS } from './store-handle';
export type { StoreHandle, TimingOptions, FetchItem } from './store-handle';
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
} from './user';
export type { UserStore } from './user';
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
} from './config';
export type { ConfigStore, DevicesLoaded } from './config';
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
export { viewer, initialViewer, setViewer, effectiveView } from './viewer';
export type { Viewer, ViewType, TimeGrain, Folder } from './viewer';
export type { Memory, MemoryDay } from './memory';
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
} from './sidebar-tree';
export type { NodeKind, RecordedTranscript } from './sidebar-tree';
export { sidebarAll } from './sidebar-all';
export { goals, addGoals, createGoalsStore, goalStatusEnum, isGoalStatus } from './goals';
export type { Goals, GoalsStore, GoalInput } from './goals';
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
} from './api';
export type { FetchedUser } from './api';
export {
  emptySidebar,
  sidebarStore,
  sidebarDataModel,
  updateSidebar,
  resetSidebar,
  loadStoredSidebar,
  fetchSidebar,
} from './sidebar';
export { signOut } from './sign-out';
export { continueSignIn, openDefaultBrowser, markSignInPending, SIGN_IN_PENDING_MS } from './sign-in';
export { loadLayout, updateLayout } from './layout';
export { saveTranscriptsAsMemories, toMemory } from './memories';
export type { MemoryCreateInput, TranscriptCreateInput } from './memories';
export { devices, availableDevices, selectedDeviceIndex, requestMediaDevice, storeLoadedDevices } from './devices';
export type { Devices } from './devices';
export { summarize, summarizeTranscript, stopSummary, upperLimit } from './summarizer/summarize';
export type { SummaryHandler } from './summarizer/summarize';
export { toChunks } from './summarizer/chunks';
export type { Tag, ParsedMinutes } from './summarizer/markdown';
export { messageSynthesizers, dayPlanningSystemMessage } from './summarizer/prompts';
export type { MessageSynthesizer, ChatMessage } from './summarizer/prompts';
export {
  emptyMinutes,
  emptyTodayTasksGoals,
  emptyRecord,
  foldMinutes,
  foldTodayTasksGoals,
  foldRecords,
} from './summarizer/records';
export type { SummaryRecord } from './summarizer/records';
export { getEncoder, encodeText, countChatTokens } from './summarizer/tokens';
export type { ChatTokenCount, ChatModelFamily } from './summarizer/tokens';
export { createChatClient, chatBaseUrl, OPENAI_BASE_URL } from './summarizer/chat-client';
export type { ChatFunction } from './summarizer/chat-functions';
export * from './calendar';
export {
  assistantMachine,
  minutesUpdateOf,
  TRANSCRIBE_DELAY,
  MINUTES_UPDATE_DELAY,
  TRANSCRIBE_INTERVAL,
} from './assistant/machine';
export type { AssistantMachine } from './assistant/machine';
export { createAssistantServices, writeMinutes, STOP_SETTLE_MS, NO_RESULT } from './assistant/services';
export { keyringProblem, keyringAdvice } from './keyring-status';
export type { KeyringProblem } from './keyring-status';
export { speechModel, modelHint, MODEL_FILE, OPEN_MODEL_FAILED } from './assistant/speech-model';
export type { SpeechModelState } from './assistant/speech-model';
export type { AssistantDeps, Summarize, AssistantBindings, BoundActionArgs } from './assistant/services';
export { lookBackWindow, TRANSCRIBE_PROMPT, windowStartOf, shiftSegmentLine, mergePassLines } from './assistant/pass';
export type { PassLines } from './assistant/pass';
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
} from './assistant/types';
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
} from './assistant/instance';
export type { AssistantState, AssistantStatePath } from './assistant/instance';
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
export { normalizeSearchResult } from './chat/normalize';
export type { NormalizedSearchResult } from './chat/normalize';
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
export { goalKeeperMachine, GOAL_TRANSCRIBE_INTERVAL, GOAL_MINUTES_UPDATE_DELAY } from './goal-keeper/machine';
export type { GoalKeeperMachine } from './goal-keeper/machine';
export {
  createGoalKeeperServices,
  sendOutput,
  planCounts,
  PLAY_AFTER_CREATE_MS,
  NO_TRANSCRIPTION_LINES,
} from './goal-keeper/services';
export type { GoalKeeperDeps, SummarizePlan, StreamCommandName } from './goal-keeper/services';
export { removeSquareBrackets, userInputOf, transcriptHandler, listenForTranscripts } from './goal-keeper/listener';
export type { GoalKeepContext, GoalKeepEvent, GoalKeepInput, PartialPlan } from './goal-keeper/types';
export {
  goalKeeperService,
  goalKeepState,
  goalKeepSend,
  sendSelectedDevice,
  createTranscriptListener,
} from './goal-keeper/instance';
export type { GoalKeepState, GoalKeepStatePath } from './goal-keeper/instance';
