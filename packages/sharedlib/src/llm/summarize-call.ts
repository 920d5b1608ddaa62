// The summarizer as a chart's services call it: one template, and the
// record typed as that template's.
import type { SummaryTemplate } from '@ostrel/common';
import { summarize, type ToolSource } from './summarize';

export type SummarizeCall<T extends SummaryTemplate, R> = (
  name: string,
  content: string,
  attendees: string,
  format: string,
  apiKey: string,
  model: string,
  template: T,
  handler: (record: R) => void,
  signal?: AbortSignal,
) => Promise<unknown>;

/** `summarize` for one template, with the tools its requests offer. */
export function summarizerFor<T extends SummaryTemplate, R>(tools?: ToolSource): SummarizeCall<T, R> {
  return (name, content, attendees, format, apiKey, model, template, handler, signal) =>
    summarize(name, content, attendees, format, apiKey, model, template, (record) => handler(record as R), signal, tools);
}
