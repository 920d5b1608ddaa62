import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTranscriptOutput } from '../recordings/timecode';
import { meetingHarness, newFile } from '../../test/meeting-harness';
import { mergePassLines, shiftSegmentLine, windowStartOf } from '../recordings/pass';

beforeEach(() => {
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const STORED = [
  '[00:00:05.000 - 00:00:10.000] early',
  '[00:00:14.990 - 00:00:20.000] just before fifteen',
  '[00:00:20.000 - 00:00:30.000] middle',
  '[00:00:44.000 - 00:00:46.000] across forty-five',
  '[00:00:50.000 - 00:00:55.000] late',
];
const ANSWER = ['[0 - 250]:  Hello there.', '[300 - 520]:  General Zarnel.'];

describe('a pass merged into the stored lines', () => {
  it.each([
    {
      progress: 10,
      window: 0,
      kept: 0,
      lines: ['[00:00:00.000 - 00:00:02.500] Hello there.', '[00:00:03.000 - 00:00:05.200] General Zarnel.'],
    },
    {
      progress: 45,
      window: 15,
      kept: 2,
      lines: ['[00:00:15.000 - 00:00:17.500] Hello there.', '[00:00:18.000 - 00:00:20.200] General Zarnel.'],
    },
    {
      progress: 75,
      window: 45,
      kept: 4,
      lines: ['[00:00:45.000 - 00:00:47.500] Hello there.', '[00:00:48.000 - 00:00:50.200] General Zarnel.'],
    },
    {
      // The window's hundredths are rounded before they are added.
      progress: 45.555,
      window: 15.555,
      kept: 2,
      lines: ['[00:00:15.560 - 00:00:18.060] Hello there.', '[00:00:18.560 - 00:00:20.760] General Zarnel.'],
    },
  ])('progress $progress s: window at $window s keeps $kept stored lines', ({ progress, window, kept, lines }) => {
    expect(windowStartOf(progress)).toBeCloseTo(window, 9);
    const merged = mergePassLines(STORED, ANSWER, windowStartOf(progress));
    expect(merged.lines).toEqual(lines);
    expect(merged.rawOutput).toEqual([...STORED.slice(0, kept), ...lines]);
  });

  it.each([
    ['no list entry at all', []],
    ['a line without text', ['[0 - 100]:   ']],
    ['no recogniser line', ['Hello there.']],
    ['no text', [42, null]],
  ])('%s gives no lines', (_, answer) => {
    expect(mergePassLines(STORED, answer, 15).lines).toEqual([]);
  });

  it('skips malformed lines and keeps the readable ones; an unreadable stored line counts as starting at 0', () => {
    const merged = mergePassLines(['garbage', ...STORED.slice(0, 1)], ['junk', '[0 - 100]:  ok'], 15);
    expect(merged).toEqual({
      lines: ['[00:00:15.000 - 00:00:16.000] ok'],
      rawOutput: ['garbage', STORED[0], '[00:00:15.000 - 00:00:16.000] ok'],
    });
    expect(shiftSegmentLine('[99999999999999999999 - 1]:  huge', 0)).toBeNull();
  });
});

describe('the pass through the chart', () => {
  it('writes the merged lines, replaces the user edits with a copy, marks the transcript and drops the parse cache', async () => {
    const h = meetingHarness();
    const file = newFile('long.mp3');
    h.stores.transcripts.createFromFile(file, null, 75, 'empty');
    h.stores.transcripts.updateTranscript(file, (t) => {
      t.rawOutput = [...STORED];
      t.editedOutput = STORED.map((l) => l + ' (edited)');
    });
    getTranscriptOutput(h.transcript(file)!);
    h.send({ type: 'LOAD_MEDIA', file });
    await h.settle();
    h.platform.answers = [{ message: 'Done', transcriptions: ANSWER }];
    h.send({ type: 'START_TRANSCRIBING' });
    await h.settle();

    expect(h.platform.conversions).toEqual([file.path]);
    expect(h.platform.recognitions).toEqual([{ wavPath: file.transformedPath, start: 45, prompt: 'Glossary: Zarnel' }]);
    const t = h.transcript(file)!;
    const expected = [
      ...STORED.slice(0, 4),
      '[00:00:45.000 - 00:00:47.500] Hello there.',
      '[00:00:48.000 - 00:00:50.200] General Zarnel.',
    ];
    expect(t).toMatchObject({ status: 'transcribed', rawOutput: expected, editedOutput: expected });
    expect(t.editedOutput).not.toBe(t.rawOutput);
    expect(getTranscriptOutput(t).map((l) => l.text)).toEqual([
      ' early',
      ' just before fifteen',
      ' middle',
      ' across forty-five',
      ' Hello there.',
      ' General Zarnel.',
    ]);
    expect(h.context()).toMatchObject({ transcribeProgress: 75, transcription: expected.slice(4) });
  });

  it.each([
    ['an error answer', new Error('Failed to decode')],
    ['an answer without a list', { message: 'Done' }],
    ['an empty list', { message: 'Done', transcriptions: [] }],
    ['only malformed lines', { message: 'Done', transcriptions: ['nonsense'] }],
  ])('%s writes nothing and keeps the chart lines', async (_, answer) => {
    const h = meetingHarness();
    const file = newFile('a.mp3');
    h.stores.transcripts.createFromFile(file, null, 10, 'empty');
    h.stores.transcripts.writeLines(file, [STORED[0]]);
    h.send({ type: 'LOAD_MEDIA', file });
    await h.settle();
    h.platform.answers = [answer as never];
    h.send({ type: 'START_TRANSCRIBING' });
    await h.settle();
    expect(h.in('assistant.transcriber.dedupe')).toBe(true);
    expect(h.transcript(file)).toMatchObject({ status: 'empty', rawOutput: [STORED[0]] });
    expect(h.context().transcription).toEqual([STORED[0]]);
  });
});
