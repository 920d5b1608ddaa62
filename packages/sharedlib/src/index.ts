export { setHandler, getHandler } from './handler';
export type { SharedLibHandler, IStore } from './handler-types';
export { MediaFile } from './media-file';
export type { MediaFileJSON } from './media-file';
export {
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
export { createUserStore, emptyUser, user, setUser, resetUser, loadStoredUser, userAuthToken, isSignedIn, userStoreHandle } from './user';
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
} from './config';
export type { ConfigStore, DevicesLoaded } from './config';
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
export { devices, availableDevices, selectedDeviceIndex, requestMediaDevice, storeLoadedDevices } from './devices';
export type { Devices } from './devices';
export { summarize, summarizeTranscript, stopSummary, upperLimit } from './summarizer/summarize';
export type { SummaryHandler } from './summarizer/summarize';
export { toChunks } from './summarizer/chunks';
export { parseMarkdown, stringToKey } from './summarizer/markdown';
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
export { getChatFunctions } from './summarizer/chat-functions';
export type { ChatFunction } from './summarizer/chat-functions';
