// Prompts, chunking, the Markdown reader and the folds: no service involved.
import { describe, expect, it } from 'vitest';
import { toChunks } from './chunks';
import { parseMarkdown, stringToKey } from './markdown';
import { dayPlanningSystemMessage, messageSynthesizers } from './prompts';
import { emptyMinutes, foldMinutes, foldTodayTasksGoals } from './records';
import { countChatTokens, encodeText, getEncoder } from './tokens';

describe('prompts', () => {
  const MEETING_REQUESTS = `"Title" - title for the meeting
"Summary" - summary of meeting
"Sentiment" - sentiment analysis
"Action Items" - list of action items. Limit each item to 100 words, and limit the list to 5 items.
"Follow Up" - list of follow-up questions. Limit each item to 100 words, and limit the list to 5 items.
"Arguments" - list of potential arguments against the transcript. Limit each item to 100 words, and limit the list to 5 items.
"Main Points" - list of the main points. Limit each item to 100 words, and limit the list to 10 items.
"Stories" - list of an stories, examples, or cited works found in the transcript. Limit each item to 200 words, and limit the list to 5 items.
"Related Topics" - list of topics related to the transcript. Limit each item to 100 words, and limit the list to 5 items.
`;

  it('meeting messages: the user message first, with and without participants', () => {
    const [user, system] = messageSynthesizers.meetingMinutes('[00:00:01.000 - 00:00:02.000] Hi', 'You, Ada');
    expect(user).toEqual({
      role: 'user',
      content:
        '\n\nAnalyze the transcript provided below, then provide the following:\n' +
        MEETING_REQUESTS +
        '\n\nParticipants: You, Ada\n\n' +
        '\nTranscript:\n\n[00:00:01.000 - 00:00:02.000] Hi\n',
    });
    expect(system.role).toBe('system');
    expect(system.content).toBe(`
You are an assistant that only speaks Markdown. Use exact header names prefixed with "##" and do not add colons. Do not use backticks.
Example formatting:

## Title
Title for the meeting

## Summary
Transcript summary

## Sentiment
positive

## Action Items
- item 1
- item 2
- item 3

## Follow Up
- item 1
- item 2
- item 3

## Arguments
- item 1
- item 2
- item 3

## Main Points
- item 1
- item 2
- item 3

## Stories
- item 1
- item 2
- item 3

## Related Topics
- item 1
- item 2
- item 3
`);
    const [alone] = messageSynthesizers.meetingMinutes('text', '');
    expect(alone.content).toBe(
      '\n\nAnalyze the transcript provided below, then provide the following:\n' +
        MEETING_REQUESTS +
        '\nTranscript:\n\ntext\n',
    );
  });

  it('day-planning messages ignore the attendees; the system message carries the time and zone', () => {
    const [user, system] = messageSynthesizers.todayTasksGoals('Plan my day', 'You');
    expect(user).toEqual({
      role: 'user',
      content: `Analyze the transcript provided below, then provide the following:
"Tasks" - list of action items the user plans to achieve. Cross-reference the tasks the user has described against tasks retrieved by function call. Limit each item to 100 words, and limit the list to 5 items.
"Events" - list of proposed calendar block events. Limit to 5 items.
"Goals" - list of relevant goals retrieved through the function call. Limit to 5 items.

Transcript:

Plan my day
`,
    });
    expect(system.role).toBe('system');
    expect(dayPlanningSystemMessage(new Date('2026-03-04T05:06:07.089Z'), 'Europe/Oslo')).toBe(
      `You are a productivity coach that is guiding a user through their day. The user will communicate via speech-to-text transcripts.
Your task is to help them plan their day by accessing their goals, calendar events, and tasks on their behalf using function calls to retrieve and analyze them.
You should return a list of proposed (new or existing) tasks, calendar events, and goals to maximize productivity. 
If the user has availability on their calendar, propose blocks of focused time as new calendar "events".
Do not ask the user for their goals/events/tasks before accessing them through the function call.
The current time is 2026-03-04T05:06:07.089Z. Please communicate in the user's local timezone, Europe/Oslo.

Aside from function calls, you must always respond to the user in Markdown.
Use exact header names prefixed with "##" and do not add colons. Do not use backticks.
Example formatting:

## Tasks
- item 1
- item 2
- item 3

## Events
- item 1
- item 2
- item 3

## Goals
- item 1
- item 2
- item 3
`,
    );
  });
});

describe('token counts', () => {
  it('count chat messages by the chat format: 3 a message plus role and content, 3 for the reply', async () => {
    const enc = await getEncoder();
    const messages = [
      { role: 'user', content: 'Hello there.' },
      { role: 'system', content: 'Be brief.' },
    ];
    const expected =
      3 + messages.reduce((n, m) => n + 3 + encodeText(enc, m.role).length + encodeText(enc, m.content).length, 0);
    const count = await countChatTokens(messages, 'gpt-3.5-turbo');
    expect(count.tokens).toBe(expected);
    expect((await countChatTokens(messages, 'gpt-4')).cost).toBeGreaterThan(count.cost);
  });

  it('read special-token names in text as plain text', async () => {
    const enc = await getEncoder();
    expect(encodeText(enc, 'a <|endoftext|> b').length).toBeGreaterThan(3);
  });
});

describe('toChunks', () => {
  const tokens = async (text: string) => encodeText(await getEncoder(), text).length;

  it('3100 tokens without a lone period give 3096 and 4 at the gpt-3.5-turbo bounds', async () => {
    const text = 'hello' + ' hello'.repeat(3099);
    expect(await tokens(text)).toBe(3100);
    const chunks = await toChunks(text, 2596, 3096);
    expect(await Promise.all(chunks.map(tokens))).toEqual([3096, 4]);
    expect(chunks.join('')).toBe(text);
  });

  it('cuts just after the first lone period at or past the soft bound', async () => {
    // "a" and " b" are one token each, "." is the period token.
    const text = 'a b b b. b b b b. b b.';
    const chunks = await toChunks(text, 5, 10);
    expect(chunks).toEqual(['a b b b. b b b b.', ' b b.']);
  });

  it('does not cut at a period merged into a larger token (".\\n")', async () => {
    const text = 'a b b b.\nb b b b.\nb b';
    const chunks = await toChunks(text, 3, 100);
    expect(chunks).toEqual([text]);
  });

  it('gives no chunk for empty text and one for short text', async () => {
    expect(await toChunks('')).toEqual([]);
    expect(await toChunks('Short.')).toEqual(['Short.']);
  });

  it('never splits a character at a hard cut', async () => {
    const text = '🙂'.repeat(40);
    const chunks = await toChunks(text, 3, 5);
    expect(chunks.join('')).toBe(text);
    expect(chunks.every((c) => !c.includes('\uFFFD'))).toBe(true);
  });

  it('refuses a model whose encoding it does not carry', async () => {
    await expect(toChunks('text', 5, 6, 'gpt-5')).rejects.toThrow('o200k_base');
  });
});

describe('getMinutes', () => {
  const minutes = (md: string) => parseMarkdown(md).getMinutes();

  it('fills every section of a whole answer', () => {
    const md = `Some preamble that no heading owns.

## Title
Weekly sync

## Summary
We met.

## Sentiment
positive

## Action Items
- Ship it
- Test it

## Follow Up
1. Who?
2. When?

## Arguments
- Too soon

## Main Points
- Plan

## Stories
- A story

## Related Topics
- Release
`;
    expect(minutes(md)).toEqual({
      title: 'Weekly sync',
      summary: 'We met.',
      sentiment: 'positive',
      actionItems: ['Ship it', 'Test it'],
      followUp: ['Who?', 'When?'],
      arguments: ['Too soon'],
      mainPoints: ['Plan'],
      stories: ['A story'],
      relatedTopics: ['Release'],
    });
  });

  it.each([
    ['a trailing colon', '## Action Items:\n- a\n', { actionItems: ['a'] }],
    ['another heading level', '### Title\nT\n', { title: 'T' }],
    ['a sentiment written as a list', '## Sentiment\n- good\n- calm\n', { sentiment: 'good, calm' }],
    ['two summary paragraphs', '## Summary\nFirst.\n\nSecond.\n', { summary: 'First.' }],
    ['a list after a paragraph', '## Main Points\nIntro\n\n- a\n- b\n\n- c\n', { mainPoints: ['a', 'b', 'c'] }],
    ['a paragraph in a list section', '## Stories\nOnce upon a time\n', { stories: ['Once upon a time'] }],
    ['items with blanks around them', '## Arguments\n-   spaced  \n', { arguments: ['spaced'] }],
    ['a later section with the same key', '## Title\nOne\n## Title\nTwo\n', { title: 'Two' }],
    ['a section with nothing in it', '## Title\n## Summary\nS\n', { title: '', summary: 'S' }],
  ])('reads %s', (_, md, fields) => {
    expect(minutes(md)).toMatchObject({ ...emptyMinutes(), ...fields });
  });

  it.each([
    ['all lower case', '## action items\n- a\n', 'actionitems'],
    ['all capitals', '## ACTION ITEMS\n- a\n', 'actionITEMS'],
  ])('does not take a heading in %s', (_, md, key) => {
    const record = minutes(md) as Record<string, unknown>;
    expect(record.actionItems).toEqual([]);
    expect(record[key]).toEqual(['a']);
  });

  it('gives the empty record for an answer in a fenced block', () => {
    expect(minutes('```markdown\n## Title\nT\n## Action Items\n- a\n```\n')).toEqual(emptyMinutes());
    expect(parseMarkdown('```\n## Title\n```').getTags()).toEqual([]);
  });

  it('adds sections outside the record as lists (day planning rides on this)', () => {
    const record = minutes('## Tasks\n- write\n## Events\nFocus block\n## Goals\n- g\n') as Record<string, unknown>;
    expect([record.tasks, record.events, record.goals]).toEqual([['write'], ['Focus block'], ['g']]);
  });

  it('keeps a heading such as "__proto__" a plain key', () => {
    const record = minutes('## __proto__\n- x\n## Title\nT\n');
    expect(Object.getPrototypeOf(record)).toBe(Object.prototype);
    expect(record.title).toBe('T');
  });

  it.each([
    ['Action Items', 'actionItems'],
    ['  Related Topics:  ', 'relatedTopics'],
    ['Title::', 'title:'],
    ['Main  Points', 'mainPoints'],
    ['', ''],
  ])('stringToKey(%j) is %j', (label, key) => {
    expect(stringToKey(label)).toBe(key);
  });
});

describe('folds', () => {
  it('join summaries after a blank each, keep the first title and sentiment, concatenate lists, drop other fields', () => {
    const folded = foldMinutes([
      { ...emptyMinutes(), title: '', summary: 'A.', sentiment: '', actionItems: ['a1'], tasks: ['x'] },
      { ...emptyMinutes(), title: 'Second', summary: '', sentiment: 'calm', actionItems: ['a2'] },
      { ...emptyMinutes(), title: 'Third', summary: 'C.', sentiment: 'tense', stories: ['s'] },
    ]);
    expect(folded).toEqual({
      ...emptyMinutes(),
      title: 'Second',
      summary: ' A. C.',
      sentiment: 'calm',
      actionItems: ['a1', 'a2'],
      stories: ['s'],
    });
  });

  it('concatenate the day plan lists and drop the minutes fields', () => {
    expect(
      foldTodayTasksGoals([
        { ...emptyMinutes(), tasks: ['t1'], goals: ['g1'] },
        { events: ['e2'], tasks: ['t2'] },
      ]),
    ).toEqual({ tasks: ['t1', 't2'], events: ['e2'], goals: ['g1'] });
  });
});
