// Types shared by the user interface's packages and the native side's
// command surface.

export enum StreamCommand {
  Pause = 0,
  Play = 1,
  Transcribe = 2,
  TranscribeLoop = 3,
  CreateStream = 4,
  Clear = 5,
}

export enum EventType {
  IncrementalTranscription = 0,
  FinalTranscription = 1,
  Spectrum = 2,
}

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

/** Arguments of the native `log` command. */
export interface ClientLogRecord {
  level: LogLevel;
  message: string;
  location?: string;
  file?: string;
  line?: number;
  userId?: string;
  keyValues?: Record<string, string>;
}

export interface CustomResponse {
  message: string;
  transcriptions: string[];
}

export interface TranscriptDocument {
  id_str: string;
  title_str: string;
  content_str: string;
  sentiment_str: string;
  summary_str: string;
  action_items_str: string;
  follow_up_str: string;
  arguments_str: string;
  related_topics_str: string;
  main_points_str: string;
  stories_str: string;
}

export type SearchResult = Record<
  | 'id'
  | 'title'
  | 'content'
  | 'sentiment'
  | 'summary'
  | 'action_items'
  | 'follow_up'
  | 'arguments'
  | 'related_topics'
  | 'main_points'
  | 'stories',
  string[]
>;

export interface Minutes {
  title: string;
  summary: string;
  sentiment: string;
  actionItems: string[];
  followUp: string[];
  arguments: string[];
  mainPoints: string[];
  stories: string[];
  relatedTopics: string[];
}

export interface Meeting {
  date: Date | string | null;
  attendees: string[];
  recording: string;
  minutes: Minutes | null;
}

export interface Participant {
  name?: string;
  email?: string;
}

/** One calendar event; a locally created one has empty provider and calendar ids and no times. */
export interface CalendarEvent {
  providerId: string;
  calendarId: string;
  description: string;
  uid: string | null;
  location: string | null;
  notes: string | null;
  url?: string | null;
  attendees: Participant[] | null;
  start: string | Date | null;
  end: string | Date | null;
}

export type GoalStatus = 'notStarted' | 'onTrack' | 'needsAttention' | 'atRisk' | 'notDoing' | 'done';

export interface Goal {
  UID: string;
  title: string;
  dueDate: string;
  status: GoalStatus;
  createdDate: string;
  assignee: string;
}

export interface User {
  createdAt: string;
  deletedAt: string;
  email: string;
  firstName: string;
  id: string;
  idToken: string;
  lastName: string;
}

export interface AuthToken {
  idToken: string;
}

export interface SidebarNode {
  kind: string;
  key: string;
  label: string;
  link: string;
  icon: string;
  nodes: SidebarNode[];
  /** Shown as a badge on a link row. */
  notificationCount?: number;
}

export interface Sidebar {
  nodes: SidebarNode[];
}

export interface RecordingInfo {
  size_kb: number;
  time: string;
  bitrate_kbs: number;
}

export interface TodayTasksGoals {
  tasks: string[];
  events: string[];
  goals: string[];
}

export type SummaryTemplate = 'meetingMinutes' | 'todayTasksGoals';

export type ExportStatus = 'ready' | 'requested' | 'exporting' | 'complete' | 'error';
export type ExportMap = Partial<Record<'notion', ExportStatus>>;

export type StatusEnum = 'init' | 'loading' | 'loaded' | 'error';

/** Envelope of every store mirrored into a key-value file. */
export interface DataModel<T> {
  item: T;
  lastUpdated: number | null;
  nextUpdate: number | null;
  status: StatusEnum;
}

/** Settings record; `loaded` lives in memory only. */
export interface Config {
  apiEndpoint: string;
  apiKey: string;
  gptModel: string;
  notionKey: string;
  loaded: boolean;
  userName: string;
  notionDBId: string;
  enabledCalendars: string[];
  preferredMicrophones: string[];
  useDatabase: boolean;
  lastUsedDevice: string;
}

/** File information answered by the shell's file-system service. */
export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: Date | null;
  atime: Date | null;
  birthtime: Date | null;
}
