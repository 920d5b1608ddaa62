// Stored transcript lines ("[00:01:02.500 - 00:01:04.000] text"), the
// recogniser's lines ("[6250 - 6400]: text", hundredths of a second) and
// their parsed forms. Nothing here throws on malformed lines: a line that
// does not fit converts to nothing or parses to zero times.
import type { TimeData, Transcript, TranscriptOutput, TranscriptOutputLine } from '../core/transcript';

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

// "[", start, " - ", end, "]:", whitespace within the line, then some text.
const RECOGNISER_LINE = /\[(\d+) - (\d+)\]:[^\S\r\n]+(\S.*)/g;
const TIME_CODE = /\d{2}:\d{2}:\d{2}\.\d{3}/g;
const TIMESTAMP = /^(\d{2}):(\d{2}):(\d{2}(?:\.\d{1,3})?)$/;

/** "HH:MM:SS.mmm" of a count of hundredths of a second. */
export function msToTimeCode(hundredths: number): string {
  const hours = Math.floor(hundredths / 360000);
  const minutes = Math.floor((hundredths % 360000) / 6000);
  const seconds = Math.floor((hundredths % 6000) / 100);
  const milliseconds = (hundredths % 100) * 10;
  return `${pad(hours)}:${pad(minutes)}:${pad(seconds)}.${pad(milliseconds, 3)}`;
}

/** Every recogniser line of the text as a stored line, one per line, trimmed. */
export function msTranscriptionToTimeCode(text: string): string {
  let out = '';
  for (const [, start, end, line] of text.matchAll(RECOGNISER_LINE)) {
    const from = Number(start);
    const to = Number(end);
    // Digit runs too long to count exactly are not time codes.
    if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) continue;
    out += `[${msToTimeCode(from)} - ${msToTimeCode(to)}] ${line}\n`;
  }
  return out.trim();
}

const number = (text: string | undefined, parse: (t: string) => number) => {
  const value = text === undefined ? NaN : parse(text);
  return Number.isFinite(value) ? value : 0;
};

/** Hours, minutes and seconds of "HH:MM:SS.mmm"; parts that are not numbers read as 0. */
export function timecodeToTimeData(timecode: string): TimeData {
  const [h, m, s] = timecode.split(':');
  const hours = number(h, (t) => parseInt(t, 10));
  const minutes = number(m, (t) => parseInt(t, 10));
  const seconds = number(s, parseFloat);
  return {
    hours,
    minutes,
    seconds,
    hoursStr: pad(hours),
    minutesStr: pad(minutes),
    secondsStr: pad(Math.round(seconds)),
  };
}

export function timeDataToSeconds(time: TimeData): number {
  return time.hours * 3600 + time.minutes * 60 + time.seconds;
}

/** The cue text of a line: "HH:MM:SS --> HH:MM:SS- " and the text. */
export function formatVttOutput(start: TimeData, end: TimeData, text: string): string {
  const clock = (t: TimeData) => `${t.hoursStr}:${t.minutesStr}:${t.secondsStr}`;
  return `${clock(start)} --> ${clock(end)}- ${text}`;
}

/**
 * The parsed form of a stored line. A line without two time codes (it
 * should not arise) keeps its text and takes zero, or its one time code, for
 * the missing ones.
 */
export function parseRawOutput(line: string, index: number): TranscriptOutputLine {
  const bracket = line.indexOf(']');
  const timePart = bracket === -1 ? line : line.slice(0, bracket);
  const text = bracket === -1 ? '' : line.slice(bracket + 1);
  const codes = timePart.match(TIME_CODE) ?? [];
  const start = timecodeToTimeData(codes[0] ?? '00:00:00.000');
  const end = timecodeToTimeData(codes[1] ?? codes[0] ?? '00:00:00.000');
  return {
    start,
    end,
    text,
    vtt: '\n' + formatVttOutput(start, end, text),
    delta: index,
    startSeconds: timeDataToSeconds(start),
    endSeconds: timeDataToSeconds(end),
  };
}

/**
 * The parsed `rawOutput`, cached in the record's `output`. The cache is
 * rebuilt when asked, when missing or empty, or when the line count differs;
 * store operations that write lines drop it.
 */
export function getTranscriptOutput(
  transcript: Pick<Transcript, 'rawOutput' | 'output'>,
  forceRefresh = false,
): TranscriptOutput {
  const raw = transcript.rawOutput;
  if (!raw || raw.length === 0) return [];
  const cached = transcript.output;
  if (forceRefresh || !cached || cached.length === 0 || cached.length !== raw.length) {
    transcript.output = raw.map((line, i) => parseRawOutput(line, i));
  }
  return transcript.output!;
}

/** Seconds of "HH:MM:SS" or "HH:MM:SS.f" (one to three fraction digits). */
export function timestampStrToSeconds(text: string): number {
  const match = TIMESTAMP.exec(text);
  if (!match) throw new Error('Invalid timestamp format: ' + text);
  return parseInt(match[1], 10) * 3600 + parseInt(match[2], 10) * 60 + parseFloat(match[3]);
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
