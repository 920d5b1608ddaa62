// The day-planning chart and its live capture.
export { goalKeeperMachine, GOAL_TRANSCRIBE_INTERVAL, GOAL_MINUTES_UPDATE_DELAY } from './machine';
export type { GoalKeeperMachine } from './machine';
export {
  createGoalKeeperServices,
  sendOutput,
  planCounts,
  PLAY_AFTER_CREATE_MS,
  NO_TRANSCRIPTION_LINES,
} from './services';
export type { GoalKeeperDeps, SummarizePlan, StreamCommandName } from './services';
export { removeSquareBrackets, userInputOf, transcriptHandler, listenForTranscripts } from './listener';
export type { GoalKeepContext, GoalKeepEvent, GoalKeepInput, PartialPlan } from './types';
export {
  goalKeeperService,
  goalKeepState,
  goalKeepSend,
  sendSelectedDevice,
  createTranscriptListener,
} from './instance';
export type { GoalKeepState, GoalKeepStatePath } from './instance';
