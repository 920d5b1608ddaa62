import { describe, expect, it } from 'vitest';
import {
  getTranscriptOutput,
  msToTimeCode,
  msTranscriptionToTimeCode,
  parseRawOutput,
  timecodeToTimeData,
  timestampStrToSeconds,
} from './timecode';
import type { TranscriptOutputLine } from '../core/transcript';

describe('recogniser lines to stored lines', () => {
  it('converts a segment and parses it back (the worked example)', () => {
    const stored = msTranscriptionToTimeCode('[0 - 250]:  Hello there.');
    expect(stored).toBe('[00:00:00.000 - 00:00:02.500] Hello there.');
    expect(parseRawOutput(stored, 4)).toMatchObject({
      text: ' Hello there.',
      startSeconds: 0,
      endSeconds: 2.5,
      delta: 4,
      vtt: '\n00:00:00 --> 00:00:03-  Hello there.',
    });
  });

  it.each([
    [99, '00:00:00.990'],
    [6250, '00:01:02.500'],
    [359999, '00:59:59.990'],
    [360000, '01:00:00.000'],
    [36_000_000, '100:00:00.000'],
  ])('%i hundredths are %s', (hundredths, code) => {
    expect(msToTimeCode(hundredths)).toBe(code);
  });

  it.each([
    ['several lines, each on its own', '[0 - 99]: a\n[99 - 200]:\tb  \n', '[00:00:00.000 - 00:00:00.990] a\n[00:00:00.990 - 00:00:02.000] b'],
    ['a line with empty text does not match', '[0 - 250]: ', ''],
    ['nor does one without text or blank', '[0 - 250]:', ''],
    ['the text must follow a blank', '[0 - 250]:x', ''],
    ['an empty line never takes the next line as its text', '[0 - 100]:  \n[100 - 200]: hi', '[00:00:01.000 - 00:00:02.000] hi'],
    ['digit runs too long to count are skipped', `[${'9'.repeat(30)} - 1]: x\n[0 - 1]: y`, '[00:00:00.000 - 00:00:00.010] y'],
    ['anything else gives the empty text', 'No result', ''],
  ])('%s', (_name, input, expected) => {
    expect(msTranscriptionToTimeCode(input)).toBe(expected);
  });
});

describe('parsed lines', () => {
  it('rounds the seconds text and keeps the fraction in the number', () => {
    expect(timecodeToTimeData('00:00:59.500')).toEqual({
      hours: 0,
      minutes: 0,
      seconds: 59.5,
      hoursStr: '00',
      minutesStr: '00',
      secondsStr: '60',
    });
    expect(timecodeToTimeData('01:02:00.990').secondsStr).toBe('01');
    expect(parseRawOutput('[00:00:00.000 - 00:00:00.990] x', 0).endSeconds).toBe(0.99);
  });

  it('takes the text after the first "]" only', () => {
    expect(parseRawOutput('[00:00:01.000 - 00:00:02.000] [laughs] ok', 0).text).toBe(' [laughs] ok');
  });

  it.each([
    ['no time code at all', 'just words', { text: '', startSeconds: 0, endSeconds: 0 }],
    ['one time code', '[00:00:03.000] hi', { text: ' hi', startSeconds: 3, endSeconds: 3 }],
    ['garbage in the time part', '[ab:cd - 00:00:04.000] x', { text: ' x', startSeconds: 4, endSeconds: 4 }],
    ['an empty line', '', { text: '', startSeconds: 0, endSeconds: 0 }],
  ])('parses a line with %s without failing', (_name, line, expected) => {
    expect(parseRawOutput(line, 0)).toMatchObject(expected);
  });

  it('caches the parsed lines by count and re-parses when forced', () => {
    const t: { rawOutput: string[]; output?: TranscriptOutputLine[] } = {
      rawOutput: ['[00:00:00.000 - 00:00:01.000] one', '[00:00:01.000 - 00:00:02.000] two'],
    };
    const first = getTranscriptOutput(t);
    expect(first.map((l) => l.text)).toEqual([' one', ' two']);
    expect(t.output).toBe(first);
    t.rawOutput = ['[00:00:00.000 - 00:00:01.000] ONE', '[00:00:01.000 - 00:00:02.000] two'];
    expect(getTranscriptOutput(t)[0].text).toBe(' one');
    expect(getTranscriptOutput(t, true)[0].text).toBe(' ONE');
    t.rawOutput.push('[00:00:02.000 - 00:00:03.000] three');
    expect(getTranscriptOutput(t)).toHaveLength(3);
    expect(getTranscriptOutput({ rawOutput: [] })).toEqual([]);
  });
});

describe('recorder progress times', () => {
  it.each([
    ['00:00:07', 7],
    ['00:00:07.5', 7.5],
    ['01:02:03.250', 3723.25],
  ])('%s is %f seconds', (text, seconds) => {
    expect(timestampStrToSeconds(text)).toBe(seconds);
  });

  it.each(['0:00:07', '00:00:07.1234', '00:00:07.', '', 'aa:bb:cc', ' 00:00:07'])('refuses %j', (text) => {
    expect(() => timestampStrToSeconds(text)).toThrow('Invalid timestamp format: ' + text);
  });
});
