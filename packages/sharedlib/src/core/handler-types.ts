import type { CustomResponse, FileInfo, Goal, RecordingInfo, SearchResult } from '@ostrel/common';
import type { MediaFile } from './media-file';
import type { Transcript } from './transcript';

/** The recorder's side files: AAC tracks kept for the MP3, WAV tracks read live for recognition. */
export type SideTrack = 'sysM4a' | 'micM4a' | 'sysWav' | 'micWav';

/**
 * Seconds of audio in each file of a recording: null when the file is not
 * there, NaN when it is there but cannot be read.
 */
export interface RecordingProbe {
  mp3: number | null;
  tracks: Record<SideTrack, number | null>;
}

/** How to rebuild the MP3: both sides mixed as a stop does, or the one side left. */
export type RecoverySource = { kind: 'mix'; sys: SideTrack; mic: SideTrack } | { kind: 'single'; track: SideTrack };

/** Handle of one key-value store file; only `save` writes the file. */
export interface IStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  entries<T = unknown>(): Promise<[string, T][]>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

/** Result of one statement: rows affected and the last insert id. */
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** The transcript table as the shared logic uses it. */
export interface TranscriptModel {
  findAllObj(options?: { where?: Record<string, unknown>; limit?: number }): Promise<Transcript[]>;
  bulkCreateItems(transcripts: Transcript[]): Promise<ExecuteResult>;
  upsertItem(transcript: Transcript): Promise<ExecuteResult | undefined>;
  updateItem(transcript: Transcript): Promise<ExecuteResult>;
  /** Removes the row of the record with this id. */
  destroyItem(id: string): Promise<ExecuteResult>;
  sync(options?: { force?: boolean }): Promise<unknown>;
}

export interface DatabaseModels {
  transcriptModel: TranscriptModel;
}

/** A running recorder as the platform hands it out; only the platform looks inside. */
export interface RecorderProcess {
  pid: number;
}

/** How a recorder ended before it was asked to stop. */
export interface RecorderExit {
  code: number | null;
  signal: number | null;
  /** The last line it wrote that was not a progress report; empty when none. */
  lastLine: string;
}

/** Arguments of the native `transcribe` command. */
export interface TranscribeArgs {
  wavPath: string;
  /** Seconds skipped at the start; the answer's times count from there. */
  start: number;
  prompt: string;
}

/** A yes/no question to the user. */
export interface ConfirmOptions {
  title: string;
  kind: 'info' | 'warning';
  okLabel: string;
  cancelLabel: string;
}

/** A message to the user. */
export interface MessageOptions {
  title: string;
  kind: 'info' | 'warning';
  okLabel?: string;
}

/** One request through the shell's HTTP service. */
export interface HttpRequest {
  url: string;
  method: 'GET' | 'POST' | 'PATCH';
  headers: Record<string, string>;
  body?: string;
}

/** Its answer: any status, the headers as sent and the body as text. */
export interface HttpResponse {
  status: number;
  statusText: string;
  headers: [string, string][];
  body: string;
}

/**
 * The one seam through which shared logic reaches files, stores, the database,
 * companion programs, the credential store and the user's desktop.
 */
export interface SharedLibHandler {
  initialize(): Promise<void>;
  loadDurableStore(fileName: string): Promise<IStore>;
  /** Moves a store file that cannot be loaded aside, whole; answers its new name. */
  setAsideDurableStore(fileName: string): Promise<string>;
  getSecret(name: string): Promise<string | null>;
  /** Whether a non-empty secret is stored, for keys the page may not read. */
  hasSecret(name: string): Promise<boolean>;
  setSecret(name: string, value: string): Promise<void>;
  deleteSecret(name: string): Promise<void>;
  getWaveDir(): Promise<string>;
  getFileMetaData(path: string): Promise<FileInfo | null>;
  getFileLastModifiedDate(path: string): Promise<Date | null>;
  getTimestamp(file: MediaFile): Promise<Date | null>;
  // The recorder adapter, transcript persistence and goals.
  getDuration(file: MediaFile): Promise<number>;
  getAvailableDevicesMap(): Promise<Record<string, number>>;
  create16bitWav(file: MediaFile): Promise<void>;
  /** Seconds of audio in the recording's MP3 and side files (null: not there, NaN: unreadable). */
  probeRecording(file: MediaFile): Promise<RecordingProbe>;
  /** Mixes the MP3 of an unfinished recording from its side files, as a stop does. */
  rebuildRecording(file: MediaFile, source: RecoverySource): Promise<void>;
  // The meeting flow: the recordings folder, the recorder, and recognition.
  getRecordingsDir(): Promise<string>;
  startRecording(
    file: MediaFile,
    format: string,
    deviceName: string,
    onData: (info: RecordingInfo) => void,
    onExit?: (exit: RecorderExit) => void,
  ): Promise<RecorderProcess>;
  /** Ends the recorder and mixes its MP3; false when any step failed. */
  stopRecording(recorder: RecorderProcess, file: MediaFile): Promise<boolean>;
  transcribe(args: TranscribeArgs): Promise<CustomResponse>;
  /** The folders the speech model is looked for in, in the order they are looked in. */
  speechModelFolders(): Promise<string[]>;
  /**
   * Where the chat client sends its requests: in the app, the shell's chat
   * route, which adds the stored key and sends them on to the chat service.
   */
  getChatBaseUrl(): Promise<string>;
  /** A base address for the notes service other than the fixed one, or null. */
  getNotionBaseUrl(): Promise<string | null>;
  /**
   * The maker's service address the shell admitted at start, or null for the
   * built-in one: the page may have written the setting itself, so only an
   * address the user confirmed to the shell is ever sent anything.
   */
  getApiBaseUrl(): Promise<string | null>;
  /** A request sent by the shell; rejects only when no answer came (network, scope). */
  httpFetch(request: HttpRequest): Promise<HttpResponse>;
  /** The native full-text search over transcripts, best hit first. */
  searchTranscripts(queryStr: string, limit: number): Promise<SearchResult[]>;
  getDatabaseModels(): Promise<DatabaseModels>;
  loadFromDB(force?: boolean): Promise<void>;
  saveTranscriptsLocal(transcripts: Transcript[]): Promise<void>;
  /**
   * Removes what lasts of a recording: its row (when `id` is given), its
   * search entry, the recording when the app made it, the files derived
   * from it, and the app's access to a file the user brought in. Answers the
   * failures, each already logged; empty when all went.
   */
  deleteTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]>;
  /**
   * Removes a recording's row (when `id` is given) and its search entry,
   * and none of its files. Answers the failures, each already logged.
   */
  forgetTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]>;
  loadGoalsFromCache(): Promise<void>;
  saveGoals(goals: Goal[]): Promise<void>;
  /**
   * The URL the audio player plays a recording from, when it cannot play
   * `assetUrl` itself. A file the user brought in that cannot be read fails
   * with an `UnavailableFileError`, as do `getDuration` and `create16bitWav`.
   */
  getPlaybackUrl(file: MediaFile): Promise<string>;
  // The user's desktop: dialogs and the default browser.
  confirm(message: string, options: ConfirmOptions): Promise<boolean>;
  message(message: string, options: MessageOptions): Promise<void>;
  openUrl(url: string): Promise<void>;
  // Live capture.
  /** The native `js2rs`: queues one capture command by name; answers when it is queued. */
  js2rs(message: string): Promise<null>;
  /** Subscribes to a native event; gives the function that ends the subscription. */
  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void>;
}
