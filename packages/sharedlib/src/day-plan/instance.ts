// The one day-planning chart of the page, started when this module is first
// loaded and never stopped, with its two transcript listeners.
import { get, type Readable } from 'svelte/store';
import type { SnapshotFrom } from 'xstate';
import type { StatePaths } from '../core/chart-actions';
import { publishChart } from '../core/chart-store';
import { getConfig } from '../settings/config';
import { requestMediaDevice, selectedDeviceIndex } from '../settings/devices';
import { stopSummary } from '../llm/summarize';
import { summarizerFor } from '../llm/summarize-call';
import { listenForTranscripts } from './listener';
import { goalKeeperMachine } from './machine';
import { createGoalKeeperServices } from './services';
import type { GoalKeepEvent, PartialPlan } from './types';

type Snapshot = SnapshotFrom<typeof goalKeeperMachine>;

/** Dotted names of the chart's states ("keeper.recorder.recording"). */
export type GoalKeepStatePath = StatePaths<Snapshot['value']>;

/** The chart's state: `value`, `context`, and whether it is in a named state. */
export type GoalKeepState = Omit<Snapshot, 'matches'> & { matches(path: GoalKeepStatePath): boolean };

/** Events that come too often to log every state they lead to. */
const QUIET_EVENTS = new Set(['RECORDING_PROGRESS', 'START_TRANSCRIBING', 'START_UPDATING', 'UPDATE_SUMMARY']);

// The application's data tools load with the first plan, not with the page.
const applicationTools = () => import('../chat/default-tools').then((tools) => tools.getChatFunctions());

const bindings = createGoalKeeperServices({
  requestMediaDevice,
  selectedDeviceIndex: () => get(selectedDeviceIndex),
  summarize: summarizerFor<'todayTasksGoals', PartialPlan>(applicationTools),
  stopSummary,
  getConfig: () => {
    const { apiKey, gptModel } = getConfig();
    return { apiKey, gptModel };
  },
});

const providedMachine = goalKeeperMachine.provide(bindings);

const chart = publishChart<typeof providedMachine, GoalKeepState>(
  providedMachine,
  // Live capture sends no progress reports.
  {},
  (state, type) => {
    // The state's value only: its context holds what was said.
    if (!QUIET_EVENTS.has(type)) console.log(` [${type}] Goal keeper`, 'state.value:', state.value);
  },
);

export const goalKeeperService = chart.actor;

export const goalKeepState: Readable<GoalKeepState> = chart.state;

/** Sends one event to the chart and answers the state it led to. */
export function goalKeepSend(event: GoalKeepEvent): GoalKeepState {
  return chart.send(event);
}

/**
 * The device dialog's answer to a dictation waiting for a device: the
 * selected device's index (0 is a device). False when none is selected.
 */
export function sendSelectedDevice(): boolean {
  const index = get(selectedDeviceIndex);
  if (typeof index !== 'number') return false;
  goalKeepSend({ type: 'DEVICE_SELECTED', deviceIndex: index });
  return true;
}

/** Subscribes to a native transcript event on behalf of the chart. */
export function createTranscriptListener(event: string, final: boolean): Promise<() => void> {
  return listenForTranscripts(event, final, (e) => goalKeepSend(e));
}

goalKeeperService.start();
for (const [event, final] of [
  ['incrementalTranscript', false],
  ['finalTranscript', true],
] as const) {
  createTranscriptListener(event, final).catch((e) => console.error(`Could not listen for ${event}:`, e));
}
