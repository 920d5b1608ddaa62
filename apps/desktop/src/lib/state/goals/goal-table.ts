// The goals table: rows built from the store, the heading's qualifiers, and
// the changes the table makes (a status picked, selected goals deleted).
import type { Goal, GoalStatus } from '@ostrel/common';
import { goals, type Folder, type TimeGrain } from '@ostrel/sharedlib';
import { dueDateString } from '@ostrel/toolslib';

export interface StatusOption {
  value: GoalStatus;
  label: string;
  /** Style class of the option's dot. */
  dot: string;
}

/** What the picker offers, in order; "notDoing" is a valid status it does not offer. */
export const STATUS_OPTIONS: readonly StatusOption[] = [
  { value: 'notStarted', label: 'Not Started', dot: 'bg-gray-200' },
  { value: 'onTrack', label: 'On track', dot: 'bg-lime-300' },
  { value: 'needsAttention', label: 'Needs attention', dot: 'bg-yellow-200' },
  { value: 'atRisk', label: 'At risk', dot: 'bg-red-400' },
  { value: 'done', label: 'Done', dot: 'bg-green-500' },
];

/** The option a picker shows: a missing or unoffered status shows the first. */
export function shownOption(value: unknown): StatusOption {
  return STATUS_OPTIONS.find((o) => o.value === value) ?? STATUS_OPTIONS[0];
}

export interface GoalRow {
  id: string;
  description: string;
  assignee: { name: string };
  /** The due text; empty when the due date does not parse. */
  date: string;
  /** The due time in ms, NaN when it does not parse. */
  datetime: number;
  status: GoalStatus;
}

const dueTime = (goal: Goal): number => {
  const due = goal?.dueDate as unknown;
  if (typeof due !== 'string' && !(due instanceof Date)) return NaN;
  return new Date(due).getTime();
};

/** One row per goal, latest due first; goals whose due date does not parse come last. */
export function goalRows(list: ReadonlyMap<string, Goal>, now: Date = new Date()): GoalRow[] {
  const rows = [...list.values()].map((goal) => {
    const datetime = dueTime(goal);
    return {
      id: goal.UID,
      description: typeof goal.title === 'string' ? goal.title : '',
      assignee: { name: goal.assignee || 'You' },
      date: Number.isNaN(datetime) ? '' : dueDateString(now, new Date(datetime)),
      datetime,
      status: goal.status,
    };
  });
  // A stable sort keeps the store's order among equal due dates.
  return rows.sort((a, b) => {
    const aBad = Number.isNaN(a.datetime);
    const bBad = Number.isNaN(b.datetime);
    if (aBad || bBad) return Number(aBad) - Number(bBad);
    return b.datetime - a.datetime;
  });
}

const FOLDER_TEXT: Partial<Record<Folder, string>> = { inbox: '- Inbox' };
const GRAIN_TEXT: Partial<Record<TimeGrain, string>> = {
  day: 'due today',
  week: 'due this week',
  month: 'due this month',
};

/** "Goals", then the folder and the grain qualifiers when they have one. */
export function goalsHeading(folder: Folder, grain: TimeGrain): string {
  return ['Goals', FOLDER_TEXT[folder], GRAIN_TEXT[grain]].filter(Boolean).join(' ');
}

export const SAMPLE_GOAL = {
  title: 'Deliver the beta version of the app',
  dueDate: '2023-12-30T14:07:25.549Z',
  status: 'notStarted',
} as const;

/** Sets the status of the goal with `uid`, in one update of the store. */
export function handleStatusChange(event: { obj: { id: string }; value: GoalStatus }): void {
  goals.update((g) => {
    const goal = g.list.get(event.obj.id);
    if (goal) g.list.set(event.obj.id, { ...goal, status: event.value });
    return g;
  });
}

/** Removes the goals with these UIDs, in one update of the store. */
export function deleteGoals(uids: Iterable<string>): void {
  goals.update((g) => {
    for (const uid of uids) g.list.delete(uid);
    return g;
  });
}

/** The selection without the rows that are gone. */
export function keepExisting(selected: ReadonlySet<string>, rows: readonly GoalRow[]): Set<string> {
  const ids = new Set(rows.map((r) => r.id));
  return new Set([...selected].filter((id) => ids.has(id)));
}
