// The records the language model writes, and how the records of several
// chunks fold into one.
import type { Minutes, SummaryTemplate, TodayTasksGoals } from '@ostrel/common';

export const emptyMinutes = (): Minutes => ({
  title: '',
  summary: '',
  sentiment: '',
  actionItems: [],
  followUp: [],
  arguments: [],
  mainPoints: [],
  stories: [],
  relatedTopics: [],
});

export const emptyTodayTasksGoals = (): TodayTasksGoals => ({ tasks: [], events: [], goals: [] });

export type SummaryRecord = Minutes | TodayTasksGoals;

export const emptyRecord = (template: SummaryTemplate): SummaryRecord =>
  template === 'meetingMinutes' ? emptyMinutes() : emptyTodayTasksGoals();

type Entry = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const list = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);

/** Summaries joined after one blank each; the first title and sentiment; lists concatenated. */
export function foldMinutes(entries: readonly Entry[]): Minutes {
  const out = emptyMinutes();
  for (const e of entries) {
    const summary = text(e.summary);
    if (summary !== '') out.summary += ' ' + summary;
    if (out.sentiment === '') out.sentiment = text(e.sentiment);
    if (out.title === '') out.title = text(e.title);
    for (const key of ['actionItems', 'followUp', 'relatedTopics', 'stories', 'mainPoints', 'arguments'] as const) {
      out[key].push(...list(e[key]));
    }
  }
  return out;
}

/** Goals, events and tasks concatenated. */
export function foldTodayTasksGoals(entries: readonly Entry[]): TodayTasksGoals {
  const out = emptyTodayTasksGoals();
  for (const e of entries) {
    for (const key of ['goals', 'events', 'tasks'] as const) out[key].push(...list(e[key]));
  }
  return out;
}

export function foldRecords(template: SummaryTemplate, entries: readonly Entry[]): SummaryRecord {
  return template === 'meetingMinutes' ? foldMinutes(entries) : foldTodayTasksGoals(entries);
}
