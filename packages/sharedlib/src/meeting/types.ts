// The meeting chart's context and events.
import type { CalendarEvent, ExportMap, ExportStatus, Minutes, RecordingInfo } from '@ostrel/common';
import type { RecorderProcess } from '../core/handler-types';
import type { MediaFile } from '../core/media-file';
import type { Transcript } from '../core/transcript';

export type ExportDestination = 'notion';
export type { ExportMap, ExportStatus };

/** Minutes gathered so far; the empty record has no fields at all. */
export type PartialMinutes = Partial<Minutes>;

export type { TranscribeCompleteResult } from '../recordings/transcription-pass';

/** A copy of minutes waiting for the end of the updater's cool-down. */
export interface MinutesUpdate {
  file: MediaFile;
  summary: PartialMinutes | null;
}

export interface AssistantContext {
  file: MediaFile | null;
  calendarEvent: CalendarEvent | null;
  /** Seconds recorded at the last progress report, or the loaded media's duration. */
  recordProgress: number;
  /** Progress mark of rolling transcription, in seconds. */
  transcribeProgress: number;
  transcription: string[];
  summary: PartialMinutes;
  deviceName: string | null;
  ffmpegProcess: RecorderProcess | null;
  recordingCallback: (info: RecordingInfo) => void;
  /** The transcript store's own entry for `file`. */
  transcript: Transcript | null;
  /** Milliseconds between a progress report and the pass it asks for. */
  transcribeInterval: number;
  exportStatus: ExportMap;
  rtTranscribe: boolean;
  /** Ids of delayed transcription requests not yet delivered; cancelled when the meeting is left. */
  transcribeRequests: string[];
  /** Number of transcription requests scheduled so far; makes each id unique. */
  transcribeRequestCount: number;
  /** The latest copy of minutes that arrived during the updater's cool-down. */
  pendingUpdate: MinutesUpdate | null;
}

export interface AssistantInput {
  recordingCallback?: (info: RecordingInfo) => void;
}

export type AssistantEvent =
  | { type: 'CREATE_MEDIA'; calendarEvent?: CalendarEvent | null }
  | { type: 'LOAD_MEDIA'; file: MediaFile; transcript?: Transcript }
  | { type: 'SELECT_DEVICE' }
  | { type: 'DEVICE_SELECTED'; deviceName: string }
  /** The device dialog's "Cancel": back to where the chart was before it asked. */
  | { type: 'CANCEL_DEVICE_SELECTION' }
  | { type: 'START_RECORDING' }
  /** `file` names the recording when the recorder itself ended; other files' stops are dropped. */
  | { type: 'STOP_RECORDING'; reason?: string; file?: MediaFile }
  | { type: 'RECORDING_PROGRESS'; data: RecordingInfo }
  /** Requests the chart sends itself carry their file and request id. */
  | { type: 'START_TRANSCRIBING'; start?: number; file?: MediaFile; requestId?: string }
  | { type: 'STOP_TRANSCRIBING'; reason: string }
  | { type: 'START_SUMMARIZING'; start?: number }
  | { type: 'STOP_SUMMARIZING'; reason?: string }
  | { type: 'SUMMARY_COMPLETE'; file: MediaFile; summary: PartialMinutes }
  | { type: 'START_UPDATING'; file: MediaFile; summary: PartialMinutes | null }
  | { type: 'START_EXPORTING'; destination: ExportDestination }
  | { type: 'SET_EVENT'; calendarEvent?: CalendarEvent | null }
  | { type: 'SET_RT_TRANSCRIBE'; value: boolean }
  | { type: 'SET_RT_SUMMARIZE'; value: boolean }
  /** Sent by views after CREATE_MEDIA; no state takes it. */
  | { type: 'SHOW_MEETING'; calendarEvent?: CalendarEvent | null }
  | { type: 'EXIT_ASSISTANT' };

/** What the services send back to the chart. */
export type SendToChart = (event: AssistantEvent) => void;

export interface CreateMediaInput {
  calendarEvent: CalendarEvent | null;
}
export interface CreateMediaOutput {
  file: MediaFile | null;
  transcript: Transcript | null;
}

export interface SpawnInput {
  file: MediaFile | null;
  deviceName: string | null;
  recordingCallback: (info: RecordingInfo) => void;
  send: SendToChart;
}

export interface StopInput {
  file: MediaFile | null;
}

export interface TranscribeInput {
  file: MediaFile | null;
  transcribeProgress: number;
}

export interface SummarizeInput {
  file: MediaFile | null;
  transcript: Transcript | null;
  summary: PartialMinutes;
  transcription: string[];
  send: SendToChart;
}

export interface ExportInput {
  file: MediaFile | null;
  exportStatus: ExportMap;
}
