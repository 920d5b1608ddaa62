// The voice day-planning chart's context and events.
import type { RecordingInfo, TodayTasksGoals } from '@ostrel/common';
import type { MediaFile } from '../core/media-file';

/** A day plan as far as it is known; the empty record has no fields. */
export type PartialPlan = Partial<TodayTasksGoals>;

export interface GoalKeepContext {
  /** Placeholder media of a dictation; nothing is written to it. */
  file: MediaFile | null;
  recordProgress: number;
  transcribeProgress: number;
  transcription: string[];
  /** The latest day plan. */
  summary: PartialPlan;
  /** The latest spoken text the updater took. */
  userInput: string;
  /** The spoken text of the last plan request. */
  lastUserInput: string;
  /** Index of the chosen recording device; capture starts only with one (0 counts). */
  deviceIndex: number | null;
  /** Milliseconds of the transcriber's cool-down. */
  transcribeInterval: number;
  rtTranscribe: boolean;
  recordingCallback: (info: RecordingInfo) => void;
  /** The latest intermediate plan that arrived during the plan updater's cool-down. */
  pendingSummary: PartialPlan | null;
}

export interface GoalKeepInput {
  recordingCallback?: (info: RecordingInfo) => void;
}

export type GoalKeepEvent =
  | { type: 'MIC_CLICK' }
  | { type: 'CANCEL_CLICK' }
  | { type: 'EXIT_ASSISTANT' }
  | { type: 'DEVICE_SELECTED'; deviceIndex: number }
  | { type: 'START_TRANSCRIBING'; start?: number }
  | { type: 'START_UPDATING'; userInput: string }
  | { type: 'FORCE_UPDATE'; userInput: string }
  | { type: 'START_SUMMARIZING'; userInput: string }
  /**
   * `provisional` marks the plan sent before the request goes out (the spoken
   * text as the one task); the request is still running then.
   */
  | { type: 'SUMMARY_COMPLETE'; summary: PartialPlan; provisional?: boolean }
  | { type: 'UPDATE_SUMMARY'; summary: PartialPlan };

/** What the services send back to the chart. */
export type SendToGoalKeeper = (event: GoalKeepEvent) => void;

export interface SummarizePlanInput {
  userInput: string;
  send: SendToGoalKeeper;
}
