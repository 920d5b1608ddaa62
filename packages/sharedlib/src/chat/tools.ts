// The four data tools the model may call: their argument schemas (JSON
// Schema draft-07, from the same validators that check the arguments), their
// routines, and the order in which one answer's calls run.
import { z } from 'zod';
import type { CalendarEvent, Goal, SearchResult } from '@ostrel/common';
import type { ChatFunction } from '../llm/chat-functions';
import { errorText } from '../core/errors';
import { goalStatusEnum, type GoalInput } from '../goals/goals';
import { lunrSearch } from './lunr-search';
import { normalizeSearchResult } from '../search/normalize';

export const MAX_EVENTS = 10;
export const MAX_GOALS = 10;
export const MAX_TASKS = 30;
export const MAX_SEARCH_HITS = 10;

/** What the tools read: the latest calendar events and goals. */
export interface ChatInfo {
  eventList: CalendarEvent[];
  goalList: Goal[];
}

export interface ChatToolDeps {
  chatInfo(): ChatInfo;
  searchTranscripts(queryStr: string, limit: number): Promise<SearchResult[]>;
  addGoals(list: GoalInput[]): void;
  /** Appends the item that lists every goal after a creation. */
  goalsCreated(): void;
}

// An ISO 8601 date-time with its offset or "Z" (the schema's "date-time"),
// read into a date; anything else fails validation.
const dateTime = (description: string) =>
  z.iso
    .datetime({ offset: true })
    .describe(description)
    .transform((text) => new Date(text));

const status = z.enum(goalStatusEnum);

export const toolSchemas = {
  getEvents: z.strictObject({
    startDate: dateTime('Start date filter in ISO 8601 format'),
    endDate: dateTime('End date filter in ISO 8601 format'),
  }),
  getGoals: z.strictObject({ statuses: z.array(status) }),
  getTasks: z.strictObject({ query: z.string() }),
  createGoals: z.strictObject({
    goals: z.array(
      z.strictObject({
        dueDate: dateTime('Due date in ISO 8601 format'),
        title: z.string().describe('Description of the goal in 1 sentence'),
        status,
      }),
    ),
  }),
};

type Args<K extends keyof typeof toolSchemas> = z.output<(typeof toolSchemas)[K]>;

/** The draft-07 document the model sees; a date-time is named by its format alone. */
export function toolParameters(schema: z.ZodType): Record<string, unknown> {
  return z.toJSONSchema(schema, {
    target: 'draft-7',
    io: 'input',
    override: (ctx) => {
      const node = ctx.jsonSchema as { format?: string; pattern?: string };
      if (node.format === 'date-time') delete node.pattern;
    },
  }) as Record<string, unknown>;
}

/** JSON text in, checked arguments out; the error's text goes back to the model. */
function parser<S extends z.ZodType>(schema: S): (text: string) => z.output<S> {
  return (text: string) => {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (e) {
      throw new Error(`The arguments are not JSON: ${e instanceof Error ? e.message : String(e)}`);
    }
    const result = schema.safeParse(value);
    if (!result.success) throw new Error(`Invalid arguments:\n${z.prettifyError(result.error)}`);
    return result.data;
  };
}

/**
 * Runs routines one after another in the order they are handed in. The
 * client's runner starts every call of one answer at once, each right after
 * its (synchronous) parse, so they are handed in in the answer's order. After
 * a failure, calls queued behind it fail too: the runner ends the answer with
 * the first failure, as if the calls had run one by one.
 */
function sequencer() {
  let last: Promise<unknown> = Promise.resolve();
  let failure: { error: unknown } | null = null;
  return <T>(run: () => T | Promise<T>): Promise<T> => {
    const next = last.then(() => {
      if (failure) throw failure.error;
      return run();
    });
    last = next.catch((error) => {
      failure ??= { error };
    });
    return next;
  };
}

const timeOf = (value: unknown): number =>
  typeof value === 'string' || value instanceof Date ? new Date(value).getTime() : NaN;

/** The four tools over `deps`; each call of this gives tools that share one order. */
export function createChatFunctions(deps: ChatToolDeps): ChatFunction[] {
  const inOrder = sequencer();
  const tool = <K extends keyof typeof toolSchemas>(
    name: K,
    description: string,
    run: (args: Args<K>) => unknown,
  ): ChatFunction<Args<K>> => ({
    name,
    description,
    parameters: toolParameters(toolSchemas[name]),
    parse: parser(toolSchemas[name]) as (text: string) => Args<K>,
    function: (args: Args<K>) => inOrder(() => run(args)),
  });

  return [
    tool('getEvents', "Get a list of user's calendar events", ({ startDate, endDate }) => {
      const from = startDate.getTime();
      const to = endDate.getTime();
      return deps
        .chatInfo()
        .eventList.filter((event) => {
          const start = timeOf(event?.start);
          return start >= from && start <= to;
        })
        .slice(0, MAX_EVENTS);
    }),
    tool('getGoals', "Get a list of the user's goals", ({ statuses }) => {
      const { goalList } = deps.chatInfo();
      if (statuses.length === 0) return goalList;
      return goalList.filter((goal) => (statuses as string[]).includes(goal.status)).slice(0, MAX_GOALS);
    }),
    tool('getTasks', "Get a list of the user's tasks", async ({ query }) => {
      const hits = await deps.searchTranscripts(query, MAX_SEARCH_HITS);
      const items = hits.map((hit) => normalizeSearchResult(hit).actionItems);
      return lunrSearch(items, query)
        .slice(0, MAX_TASKS)
        .map((line) => line.body);
    }),
    tool('createGoals', 'Create goals on behalf of the user', ({ goals }) => {
      try {
        if (goals.length > 0) deps.addGoals(goals.map((g) => ({ title: g.title, status: g.status, dueDate: g.dueDate })));
      } catch (e) {
        // The model passes the reason on to the user.
        return JSON.stringify({ success: false, error: errorText(e) });
      }
      deps.goalsCreated();
      return JSON.stringify({ success: true });
    }),
  ];
}
