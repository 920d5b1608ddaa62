// The two messages of a request for each template: the user message first,
// then the system message.
import type { SummaryTemplate } from '@ostrel/common';

export interface ChatMessage {
  role: 'system' | 'user';
  content: string;
}

/** Builds the messages of one request from the content and the attendees text. */
export type MessageSynthesizer = (content: string, attendees: string) => ChatMessage[];

const ASK = 'Analyze the transcript provided below, then provide the following:\n';
const MARKDOWN_RULES = 'Use exact header names prefixed with "##" and do not add colons. Do not use backticks.';
const EXAMPLE_LIST = '- item 1\n- item 2\n- item 3';

const request = ([section, instruction]: readonly [string, string]) => `"${section}" - ${instruction}\n`;
const transcript = (content: string) => `\nTranscript:\n\n${content}\n`;
const examples = (sections: readonly (readonly [string, string])[]) =>
  sections.map(([name, body]) => `## ${name}\n${body}\n`).join('\n');

const MEETING_REQUESTS = [
  ['Title', 'title for the meeting'],
  ['Summary', 'summary of meeting'],
  ['Sentiment', 'sentiment analysis'],
  ['Action Items', 'list of action items. Limit each item to 100 words, and limit the list to 5 items.'],
  ['Follow Up', 'list of follow-up questions. Limit each item to 100 words, and limit the list to 5 items.'],
  [
    'Arguments',
    'list of potential arguments against the transcript. Limit each item to 100 words, and limit the list to 5 items.',
  ],
  ['Main Points', 'list of the main points. Limit each item to 100 words, and limit the list to 10 items.'],
  [
    'Stories',
    'list of an stories, examples, or cited works found in the transcript. Limit each item to 200 words, and limit the list to 5 items.',
  ],
  [
    'Related Topics',
    'list of topics related to the transcript. Limit each item to 100 words, and limit the list to 5 items.',
  ],
] as const;

const MEETING_EXAMPLES = [
  ['Title', 'Title for the meeting'],
  ['Summary', 'Transcript summary'],
  ['Sentiment', 'positive'],
  ...MEETING_REQUESTS.slice(3).map(([name]) => [name, EXAMPLE_LIST] as const),
] as const;

const MEETING_SYSTEM =
  '\nYou are an assistant that only speaks Markdown. ' +
  MARKDOWN_RULES +
  '\nExample formatting:\n\n' +
  examples(MEETING_EXAMPLES);

const meetingMinutes: MessageSynthesizer = (content, attendees) => [
  {
    role: 'user',
    content:
      '\n\n' +
      ASK +
      MEETING_REQUESTS.map(request).join('') +
      (attendees === '' ? '' : `\n\nParticipants: ${attendees}\n\n`) +
      transcript(content),
  },
  { role: 'system', content: MEETING_SYSTEM },
];

const DAY_REQUESTS = [
  [
    'Tasks',
    'list of action items the user plans to achieve. Cross-reference the tasks the user has described against tasks retrieved by function call. Limit each item to 100 words, and limit the list to 5 items.',
  ],
  ['Events', 'list of proposed calendar block events. Limit to 5 items.'],
  ['Goals', 'list of relevant goals retrieved through the function call. Limit to 5 items.'],
] as const;

// The interface's time zone, read once.
const TIME_ZONE = Intl.DateTimeFormat().resolvedOptions().timeZone;

/** The day-planning system message, with the time of the moment it is built. */
export function dayPlanningSystemMessage(now: Date = new Date(), timeZone: string = TIME_ZONE): string {
  return (
    [
      'You are a productivity coach that is guiding a user through their day. The user will communicate via speech-to-text transcripts.',
      'Your task is to help them plan their day by accessing their goals, calendar events, and tasks on their behalf using function calls to retrieve and analyze them.',
      'You should return a list of proposed (new or existing) tasks, calendar events, and goals to maximize productivity. ',
      'If the user has availability on their calendar, propose blocks of focused time as new calendar "events".',
      'Do not ask the user for their goals/events/tasks before accessing them through the function call.',
      `The current time is ${now.toISOString()}. Please communicate in the user's local timezone, ${timeZone}.`,
      '',
      'Aside from function calls, you must always respond to the user in Markdown.',
      MARKDOWN_RULES,
      'Example formatting:',
      '',
      DAY_REQUESTS.map(([name]) => `## ${name}\n${EXAMPLE_LIST}`).join('\n\n'),
    ].join('\n') + '\n'
  );
}

const todayTasksGoals: MessageSynthesizer = (content) => [
  { role: 'user', content: ASK + DAY_REQUESTS.map(request).join('') + transcript(content) },
  { role: 'system', content: dayPlanningSystemMessage() },
];

export const messageSynthesizers: Record<SummaryTemplate, MessageSynthesizer> = {
  meetingMinutes,
  todayTasksGoals,
};
