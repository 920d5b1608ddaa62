import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { Transcript } from '../core/transcript';
import {
  Deferred,
  emptyMinutes,
  meetingHarness,
  minutes,
  newFile,
  NOW_MS,
  report,
  RECORDINGS,
  type MeetingHarness,
} from '../../test/meeting-harness';

let errors: unknown[][];
let infos: unknown[][];
let logs: unknown[][];
beforeEach(() => {
  errors = [];
  infos = [];
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...a) => void logs.push(a));
  vi.spyOn(console, 'info').mockImplementation((...a) => void infos.push(a));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a));
});
afterEach(() => vi.restoreAllMocks());

const NEW_FILE = newFile(`new-${NOW_MS}.mp3`);
const LINE = (from: number, to: number, text: string) => `[${from} - ${to}]:  ${text}`;

/** A new meeting with a known device, recording. */
async function recording(h: MeetingHarness) {
  h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' }); // dropped: nothing open yet
  h.send({ type: 'SELECT_DEVICE' });
  await h.settle();
  h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
  h.send({ type: 'CREATE_MEDIA' });
  await h.settle();
  expect(h.in('assistant.recorder.recording')).toBe(true);
  return h.context().file!;
}

/** A stored meeting, loaded. */
function stored(h: MeetingHarness, name: string, change: (t: Transcript) => void = () => {}) {
  const file = newFile(name);
  h.stores.transcripts.createFromFile(file, null, 0, 'transcribed');
  h.stores.transcripts.updateTranscript(file, change);
  return file;
}

async function load(h: MeetingHarness, name: string, change?: (t: Transcript) => void) {
  const file = stored(h, name, change);
  h.send({ type: 'LOAD_MEDIA', file });
  await h.settle();
  return file;
}

const withLines =
  (lines: string[], duration = 60) =>
  (t: Transcript) => {
    t.rawOutput = lines;
    t.editedOutput = [...lines];
    t.duration = duration;
  };
const STORED_LINE = '[00:00:01.000 - 00:00:02.000] hello';

describe('a new meeting', () => {
  it.each([
    ['no device known: waits for the dialog', false],
    ['a known device: straight to the recorder', true],
  ])('%s', async (_, known) => {
    const h = meetingHarness();
    if (known) {
      h.send({ type: 'SELECT_DEVICE' });
      await h.settle();
      h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
      expect(h.paths()).toEqual(['selectFile.ready']);
    }
    h.send({ type: 'CREATE_MEDIA', calendarEvent: { uid: 'ev-1' } as never });
    expect(h.paths()).toEqual(['selectFile.creating']);
    await h.settle();

    expect(h.context().file?.path).toBe(`${RECORDINGS}new-${NOW_MS}.mp3`);
    expect(h.context().transcript).toBe(h.transcript(NEW_FILE));
    expect(h.transcript(NEW_FILE)).toMatchObject({ eventId: 'ev-1', status: 'transcribed', duration: 0 });
    expect(get(h.stores.transcriptsView).active).toBe(NEW_FILE.path);
    if (known) {
      // The list is still asked for once, its answer unused.
      expect(h.deps.requestMediaDevice).toHaveBeenCalledTimes(2);
      expect(h.in('assistant.recorder.recording')).toBe(true);
      expect(h.platform.recorders).toMatchObject([{ file: NEW_FILE, device: 'Mic' }]);
      expect(h.context().ffmpegProcess).toBe(h.platform.recorders[0]);
    } else {
      expect(h.paths()).toEqual([
        'assistant.eventViewer.eventPending',
        'assistant.exporter.ready',
        'assistant.recorder.pendingRecord',
        'assistant.summarizer.ready',
        'assistant.transcriber.ready',
        'assistant.updater.ready',
      ]);
      h.send({ type: 'DEVICE_SELECTED', deviceName: 'Speakers' });
      await h.settle();
      expect(h.in('assistant.recorder.recording')).toBe(true);
      expect(h.platform.recorders[0].device).toBe('Speakers');
    }
  });

  it('START_RECORDING, SET_EVENT and SHOW_MEETING sent while creating are dropped', async () => {
    const h = meetingHarness();
    const gate = new Deferred<void>();
    const waveDir = h.platform.getWaveDir.bind(h.platform);
    h.platform.getWaveDir = async () => (await gate.promise, waveDir());
    h.send({ type: 'CREATE_MEDIA', calendarEvent: { uid: 'ev-2' } as never });
    for (const type of ['SET_EVENT', 'SHOW_MEETING', 'START_RECORDING'] as const) h.send({ type } as never);
    expect(h.paths()).toEqual(['selectFile.creating']);
    gate.resolve();
    await h.settle();
    expect(h.context().calendarEvent?.uid).toBe('ev-2');
    expect(h.in('assistant.eventViewer.eventPending', 'assistant.recorder.pendingRecord')).toBe(true);
  });

  it('a failed creation is logged and the meeting opens without a file', async () => {
    const h = meetingHarness();
    h.platform.getRecordingsDir = async () => Promise.reject(new Error('no cache directory'));
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    expect(errors).toContainEqual(['!!!', 'no cache directory']);
    expect(h.snapshot().matches('assistant')).toBe(true);
    expect(h.context().file).toBeNull();
  });
});

describe('devices', () => {
  it.each([
    ['Done', { type: 'DEVICE_SELECTED', deviceName: 'Mic' }, 'Mic'],
    ['Cancel', { type: 'CANCEL_DEVICE_SELECTION' }, null],
  ] as const)('the dialog from the list view: %s returns to ready', async (_, event, device) => {
    const h = meetingHarness();
    h.send({ type: 'SELECT_DEVICE' });
    expect(h.paths()).toEqual(['selectFile.loadingAvailableDevices']);
    await h.settle();
    expect(h.paths()).toEqual(['selectFile.selectingDevice']);
    h.send(event);
    expect(h.paths()).toEqual(['selectFile.ready']);
    expect(h.context().deviceName).toBe(device);
  });

  it('Cancel while a recording waits for a device puts the recorder back in ready, where Record starts again', async () => {
    const h = meetingHarness();
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    expect(h.in('assistant.recorder.pendingRecord')).toBe(true);
    h.send({ type: 'CANCEL_DEVICE_SELECTION' });
    expect(h.in('assistant.recorder.ready')).toBe(true);
    h.send({ type: 'START_RECORDING' });
    await h.settle();
    expect(h.in('assistant.recorder.pendingRecord')).toBe(true);
    h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
    await h.settle();
    expect(h.in('assistant.recorder.recording')).toBe(true);
  });

  it('a new meeting closed before it recorded is not measured, so no duration failure shows', async () => {
    const h = meetingHarness();
    const probes = vi.fn(async () => NaN);
    h.platform.getDuration = probes;
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    h.send({ type: 'CANCEL_DEVICE_SELECTION' });
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.advance(1000);
    expect(h.paths()).toEqual(['selectFile.ready']);
    expect(probes).not.toHaveBeenCalled();
    expect(errors).toEqual([]);
  });

  it.each([
    ['a payload without a name', { type: 'DEVICE_SELECTED' }],
    ['an empty name', { type: 'DEVICE_SELECTED', deviceName: '' }],
    ['a name that is no text', { type: 'DEVICE_SELECTED', deviceName: 42 }],
  ])('DEVICE_SELECTED with %s leaves the recorder waiting', async (_, event) => {
    const h = meetingHarness();
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    h.send(event as never);
    await h.settle();
    expect(h.in('assistant.recorder.pendingRecord')).toBe(true);
    expect(h.context().deviceName).toBeNull();
    expect(h.snapshot().status).toBe('active');
  });

  it.each([
    // The dialog then says there is no device; its Cancel leads back to ready.
    ['the device list', 'assistant.recorder.pendingRecord', 'Unable to parse device array'],
    ['the recorder start', 'assistant.recorder.spawning', 'Needs screen capture permission'],
  ])('a failure of %s shows the adapter text and the region waits', async (what, path, text) => {
    const h = meetingHarness((deps) => {
      if (what === 'the device list') deps.requestMediaDevice = vi.fn(async () => Promise.reject(new Error(text)));
    });
    if (what === 'the recorder start') {
      h.platform.startFailure = new Error(text);
      h.send({ type: 'SELECT_DEVICE' });
      await h.settle();
      h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
    }
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    expect(h.in(path)).toBe(true);
    expect(errors).toContainEqual([text]);
    expect(h.snapshot().status).toBe('active');
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.advance(1000);
    expect(h.paths()).toEqual(['selectFile.ready']);
  });
});

describe('recording and rolling transcription', () => {
  it('a progress report asks for a pass 2000 ms later; passes never overlap and cool down 2000 ms', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    const answer = new Deferred<{ message: string; transcriptions: string[] }>();
    h.platform.answers = [answer, { message: 'Done', transcriptions: [LINE(0, 250, 'second pass')] }];

    h.context().recordingCallback(report('00:00:03.50'));
    expect(h.progress).toHaveLength(1); // the callback handed to the recorder
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:03.50') });
    expect(h.context().recordProgress).toBe(3.5);
    await h.advance(1900);
    expect(h.in('assistant.transcriber.ready')).toBe(true);
    await h.advance(100);
    expect(h.in('assistant.transcriber.transcribing')).toBe(true);
    expect(h.context().transcribeProgress).toBe(3.5);
    expect(h.platform.recognitions).toEqual([{ wavPath: file.transformedPath, start: 0, prompt: 'Glossary: Zarnel' }]);

    // A request that arrives while the pass runs, and one during the cool-down, are dropped.
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:04.50') });
    await h.advance(2000);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:06.50') });
    await h.advance(1000);
    answer.resolve({ message: 'Done', transcriptions: [LINE(0, 250, 'first pass')] });
    await h.settle();
    expect(h.in('assistant.transcriber.dedupe')).toBe(true);
    expect(h.context()).toMatchObject({
      transcription: ['[00:00:00.000 - 00:00:02.500] first pass'],
      transcribeProgress: 3.5,
    });
    await h.advance(1000);
    expect(h.in('assistant.transcriber.dedupe')).toBe(true);
    await h.advance(1000);
    expect(h.in('assistant.transcriber.complete')).toBe(true);
    expect(h.platform.recognitions).toHaveLength(1);

    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:09.00') });
    await h.advance(2000);
    expect(h.platform.recognitions).toHaveLength(2);
    expect(h.context().transcribeProgress).toBe(3.5); // the mark stays
    expect(h.transcript(file)?.rawOutput).toEqual(['[00:00:00.000 - 00:00:02.500] second pass']);
    expect(h.context().transcribeRequests).toEqual([]);
  });

  it('switching real-time transcription off stops new requests; scheduled ones still arrive', async () => {
    const h = meetingHarness();
    await recording(h);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:01.00') });
    h.send({ type: 'SET_RT_TRANSCRIBE', value: false });
    expect(logs).toContainEqual(['setting rtTranscribe']);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:02.00') });
    await h.advance(2000);
    expect(h.platform.recognitions).toHaveLength(1);
    await h.advance(4000);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:08.00') });
    await h.advance(4000);
    expect(h.platform.recognitions).toHaveLength(1);
    expect(h.context().recordProgress).toBe(8);
  });

  it.each([
    ['start 0 resets the mark and empties the lines first', 0, 0, []],
    ['another start keeps the mark', 12, 50, ['[00:00:00.000 - 00:00:01.000] kept']],
    ['no start keeps the mark', undefined, 50, ['[00:00:00.000 - 00:00:01.000] kept']],
  ])('Redo transcription from complete: %s', async (_, start, mark, linesDuringPass) => {
    const h = meetingHarness();
    await load(h, 'a.mp3', withLines(['[00:00:00.000 - 00:00:01.000] kept'], 50));
    expect(h.in('assistant.transcriber.complete')).toBe(true);
    const answer = new Deferred<{ message: string; transcriptions: string[] }>();
    h.platform.answers = [answer];
    h.send({ type: 'START_TRANSCRIBING', start });
    expect(logs).toContainEqual(['received start transcribing (from complete)']);
    expect(h.in('assistant.transcriber.transcribing')).toBe(true);
    expect(h.context().transcribeProgress).toBe(mark);
    expect(h.context().transcription).toEqual(linesDuringPass);
    await h.settle();
    expect(h.platform.recognitions[0].start).toBe(Math.max(mark - 30, 0));
  });

  it('STOP_TRANSCRIBING ends a pass early; its answer is dropped', async () => {
    const h = meetingHarness();
    const file = await load(h, 'a.mp3');
    const answer = new Deferred<{ message: string; transcriptions: string[] }>();
    h.platform.answers = [answer];
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    h.send({ type: 'STOP_TRANSCRIBING', reason: 'User pressed start summarizing' });
    expect(logs).toContainEqual(['Stopped transcribing - User pressed start summarizing']);
    expect(h.in('assistant.transcriber.complete')).toBe(true);
    answer.resolve({ message: 'Done', transcriptions: [LINE(0, 100, 'late')] });
    await h.settle();
    expect(h.context().transcription).toEqual([]);
    // The pass still belongs to its meeting and writes there.
    expect(h.transcript(file)?.rawOutput).toEqual(['[00:00:00.000 - 00:00:01.000] late']);
  });

  it('"No result" is logged at info, leaves the lines, and the next report asks again after the cool-down', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.stores.transcripts.writeLines(file, [STORED_LINE]);
    h.platform.answers = [new Error('No result'), { message: 'Done', transcriptions: [LINE(0, 100, 'speech')] }];
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:02.00') });
    await h.advance(2000);
    expect(h.in('assistant.transcriber.dedupe')).toBe(true);
    expect(h.transcript(file)?.rawOutput).toEqual([STORED_LINE]);
    expect(infos.flat()).toContain('No result');
    expect(errors).toEqual([]);
    await h.advance(2000);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:06.00') });
    await h.advance(2000);
    expect(h.transcript(file)?.rawOutput).toEqual(['[00:00:00.000 - 00:00:01.000] speech']);
  });

  it('another recogniser error is an error line and the transcriber continues', async () => {
    const h = meetingHarness();
    await recording(h);
    h.platform.answers = [new Error('Failed to read audio file: truncated')];
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:02.00') });
    await h.advance(2000);
    expect(errors).toContainEqual(['Failed to read audio file: truncated']);
    expect(h.in('assistant.transcriber.dedupe')).toBe(true);
  });

  it('a failed conversion puts the transcriber in error, where it takes no requests until the meeting is reopened', async () => {
    const h = meetingHarness();
    const file = await load(h, 'imported.mp3');
    h.platform.conversionFailure = new Error(`Could not transform file ${file.path}`);
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.settle();
    expect(h.in('assistant.transcriber.error')).toBe(true);
    expect(errors.flat().join(' ')).toContain(`Could not transform file ${file.path}`);
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.settle();
    expect(h.platform.conversions).toHaveLength(1);
    expect(h.platform.recognitions).toHaveLength(0);
    h.send({ type: 'LOAD_MEDIA', file });
    await h.settle();
    expect(h.in('assistant.transcriber.ready')).toBe(true);
  });

  it.each([
    ['no time', { size_kb: 1, bitrate_kbs: 1 }],
    ['a malformed time', { size_kb: 1, time: '0:00:07', bitrate_kbs: 1 }],
    ['no report at all', undefined],
  ])('a progress report with %s is logged and the chart keeps recording', async (_, data) => {
    const h = meetingHarness();
    await recording(h);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:05.00') });
    h.send({ type: 'RECORDING_PROGRESS', data } as never);
    expect(h.snapshot().status).toBe('active');
    expect(h.context().recordProgress).toBe(5);
    expect(errors.flat().join(' ')).toContain('Could not read the recording progress');
    expect(h.in('assistant.recorder.recording')).toBe(true);
  });

  it('STOP_RECORDING stops once, measures, and completes 1000 ms later; Record is then refused', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.send({ type: 'STOP_RECORDING', reason: 'User pressed stop button' });
    expect(h.in('assistant.recorder.stopping')).toBe(true);
    expect(h.context().ffmpegProcess).toBeNull();
    await h.settle();
    expect(h.platform.stops).toHaveLength(1);
    expect(h.transcript(file)?.duration).toBe(42);
    await h.advance(900);
    expect(h.in('assistant.recorder.stopping')).toBe(true);
    await h.advance(100);
    expect(h.in('assistant.recorder.complete')).toBe(true);
    expect(logs).toContainEqual(['stopping...']);
    h.send({ type: 'START_RECORDING' });
    expect(h.in('assistant.recorder.complete')).toBe(true);
  });

  it('a stop that answers false marks the transcript as failed and still completes', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.platform.stopAnswer = false;
    h.send({ type: 'STOP_RECORDING' });
    await h.advance(1000);
    expect(h.in('assistant.recorder.complete')).toBe(true);
    expect(h.transcript(file)?.status).toBe('error');
    // A late pass keeps the mark.
    h.platform.answers = [{ message: 'Done', transcriptions: [LINE(0, 100, 'late')] }];
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.settle();
    expect(h.transcript(file)).toMatchObject({ status: 'error', rawOutput: ['[00:00:00.000 - 00:00:01.000] late'] });
  });

  it('a recorder that ends by itself stops the meeting with its last line as an error', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.platform.recorders[0].onExit?.({ code: 1, signal: null, lastLine: 'Device Mic disappeared' });
    await h.settle();
    expect(errors).toContainEqual(['Device Mic disappeared']);
    expect(h.in('assistant.recorder.stopping')).toBe(true);
    await h.advance(1000);
    expect(h.platform.stops).toEqual([{ recorder: h.platform.recorders[0], file }]);
  });
});

describe('one stop per recording', () => {
  it.each([
    ['closed while recording', ['EXIT_ASSISTANT']],
    ['stopped, then closed at once', ['STOP_RECORDING', 'EXIT_ASSISTANT']],
    ['closed twice', ['EXIT_ASSISTANT', 'EXIT_ASSISTANT']],
  ])('%s: one newline and one mix, and the close waits for it', async (_, events) => {
    const h = meetingHarness();
    const file = await recording(h);
    h.platform.stopGate = new Deferred<void>();
    for (const type of events) h.send({ type } as never);
    expect(h.paths()).toEqual(['exiting']);
    await h.advance(2000);
    // The mix still runs: the close waits for it.
    expect(h.paths()).toEqual(['exiting']);
    h.platform.stopGate.resolve();
    await h.advance(1000);
    expect(h.paths()).toEqual(['selectFile.ready']);
    expect(h.platform.stops).toEqual([{ recorder: h.platform.recorders[0], file }]);
    expect(h.context()).toMatchObject({ file: null, calendarEvent: null, ffmpegProcess: null });

    // The next meeting never stops the old recorder again.
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.advance(1000);
    expect(h.platform.stops).toHaveLength(2);
    expect(h.platform.stops[1].file).not.toBe(file);
  });

  it.each(['EXIT_ASSISTANT', 'LOAD_MEDIA'])(
    '%s while the recorder starts: it is stopped once as soon as it runs',
    async (type) => {
      const h = meetingHarness();
      const other = stored(h, 'other.mp3');
      h.send({ type: 'SELECT_DEVICE' });
      await h.settle();
      h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
      h.platform.startGate = new Deferred<void>();
      h.send({ type: 'CREATE_MEDIA' });
      await h.settle();
      expect(h.in('assistant.recorder.spawning')).toBe(true);
      h.send(type === 'LOAD_MEDIA' ? { type, file: other } : ({ type } as never));
      await h.advance(1000);
      h.platform.startGate.resolve();
      await h.advance(1000);
      expect(h.platform.stops).toEqual([{ recorder: h.platform.recorders[0], file: NEW_FILE }]);
      expect(h.context().ffmpegProcess).toBeNull();
      h.send({ type: 'EXIT_ASSISTANT' });
      await h.advance(1000);
      expect(h.platform.stops).toHaveLength(1);
    },
  );

  // Until then nothing can tell whether the meeting recorded, so nothing may remove it.
  it.each([
    ['starts', null, 1, 42],
    ['fails to start', new Error('Needs screen capture permission'), 0, 0],
  ])(
    'closed while the recorder starts: the close lasts until a recorder that %s has stopped',
    async (_, failure, stops, duration) => {
      const h = meetingHarness();
      h.send({ type: 'SELECT_DEVICE' });
      await h.settle();
      h.send({ type: 'DEVICE_SELECTED', deviceName: 'Mic' });
      h.platform.startGate = new Deferred<void>();
      h.platform.startFailure = failure;
      h.send({ type: 'CREATE_MEDIA' });
      await h.settle();
      h.send({ type: 'EXIT_ASSISTANT' });
      await h.advance(5000);
      expect(h.paths()).toEqual(['exiting']);
      h.platform.stopGate = new Deferred<void>();
      h.platform.startGate.resolve();
      await h.advance(2000);
      expect(h.platform.stops).toHaveLength(stops);
      if (stops > 0) expect(h.paths()).toEqual(['exiting']);
      h.platform.stopGate.resolve();
      await h.advance(1000);
      expect(h.paths()).toEqual(['selectFile.ready']);
      expect(h.transcript(NEW_FILE)?.duration).toBe(duration);
    },
  );

  it('LOAD_MEDIA while recording stops that recorder once and opens the other meeting afresh', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    const other = stored(h, 'other.mp3', withLines([STORED_LINE], 30));
    h.send({ type: 'LOAD_MEDIA', file: other });
    expect(h.platform.stops).toEqual([{ recorder: h.platform.recorders[0], file }]);
    expect(h.context()).toMatchObject({
      file: other,
      ffmpegProcess: null,
      recordProgress: 30,
      transcription: [STORED_LINE],
    });
    expect(h.in('assistant.recorder.complete', 'assistant.transcriber.complete', 'assistant.summarizer.ready')).toBe(
      true,
    );
    expect(get(h.stores.transcriptsView).active).toBe(other.path);
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.advance(1000);
    expect(h.platform.stops).toHaveLength(1);
    // The stopped recording is finished: opened again, it cannot be recorded over.
    expect(h.transcript(file)?.duration).toBe(42);
    h.send({ type: 'LOAD_MEDIA', file });
    expect(h.in('assistant.recorder.complete')).toBe(true);
  });
});

describe('requests and passes belong to their meeting', () => {
  it('a request from the meeting just left never starts a pass on the next one', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:03.00') });
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:04.00') });
    const other = await load(h, 'other.mp3', withLines([STORED_LINE], 0));
    expect(h.context().transcribeRequests).toEqual([]);
    await h.advance(5000);
    expect(h.platform.recognitions).toEqual([]);
    expect(h.in('assistant.transcriber.ready')).toBe(true);
    expect(h.transcript(other)?.rawOutput).toEqual([STORED_LINE]);
    expect(h.transcript(file)?.rawOutput).toEqual([]);
  });

  it('a request from the meeting just left never starts a pass when that meeting is opened again', async () => {
    const h = meetingHarness();
    const file = await recording(h);
    h.send({ type: 'RECORDING_PROGRESS', data: report('00:00:03.00') });
    h.send({ type: 'LOAD_MEDIA', file });
    expect(h.in('assistant.transcriber.ready')).toBe(true);
    await h.advance(5000);
    expect(h.platform.recognitions).toEqual([]);
  });

  it('a request naming another file is dropped', async () => {
    const h = meetingHarness();
    await load(h, 'b.mp3');
    h.send({ type: 'START_TRANSCRIBING', start: 3, file: newFile('a.mp3') });
    expect(h.in('assistant.transcriber.ready')).toBe(true);
  });

  it('a pass in flight writes to its own meeting only', async () => {
    const h = meetingHarness();
    const a = await load(h, 'a.mp3');
    const answer = new Deferred<{ message: string; transcriptions: string[] }>();
    h.platform.answers = [answer];
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.settle();
    const b = await load(h, 'b.mp3', withLines([STORED_LINE], 0));
    answer.resolve({ message: 'Done', transcriptions: [LINE(0, 100, 'meeting a')] });
    await h.settle();
    expect(h.transcript(a)?.rawOutput).toEqual(['[00:00:00.000 - 00:00:01.000] meeting a']);
    expect(h.transcript(b)).toMatchObject({ rawOutput: [STORED_LINE], editedOutput: [STORED_LINE] });
    expect(h.context().transcription).toEqual([STORED_LINE]);
  });

  it('a pass whose entry was closed writes nowhere', async () => {
    const h = meetingHarness();
    const a = await load(h, 'a.mp3');
    const answer = new Deferred<{ message: string; transcriptions: string[] }>();
    h.platform.answers = [answer];
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.settle();
    h.stores.transcripts.close(a);
    h.stores.transcripts.createFromFile(a);
    answer.resolve({ message: 'Done', transcriptions: [LINE(0, 100, 'late')] });
    await h.settle();
    expect(h.transcript(a)?.rawOutput).toEqual([]);
  });
});

describe('minutes', () => {
  const LINES = ['[00:00:00.000 - 00:00:02.000] We ship on Friday.', '[00:00:02.000 - 00:00:04.000] Zarnel agrees.'];
  const OLD = minutes('Old title', { summary: 'old summary' });

  async function summarising(h: MeetingHarness, withMinutes: boolean) {
    const file = await load(h, 'm.mp3', (t) => {
      withLines(LINES)(t);
      if (withMinutes) t.meeting!.minutes = OLD;
      t.meeting!.attendees = ['You', 'Ada'];
    });
    h.send({ type: 'START_SUMMARIZING', start: 0 });
    await h.settle();
    return file;
  }

  it('streams partial minutes into the store at most every 500 ms, the final ones always, then completes', async () => {
    const h = meetingHarness();
    const file = await summarising(h, false);
    expect(h.in('assistant.summarizer.starting')).toBe(true);
    const run = h.summaries[0];
    expect(run).toMatchObject({ content: ' We ship on Friday.\n Zarnel agrees.', attendees: 'You, Ada' });
    const entry = h.transcript(file)!;
    const notified: unknown[] = [];
    h.stores.transcripts.subscribe((v) => notified.push(v));
    notified.length = 0;

    run.partial(minutes('Draft 1'));
    expect(entry.meeting?.minutes?.title).toBe('Draft 1');
    expect(notified).toHaveLength(1);
    run.partial(minutes('Draft 2'));
    run.partial(minutes('Draft 3'));
    expect(notified).toHaveLength(1);
    await h.advance(500);
    expect(notified).toHaveLength(2);
    run.finish(minutes('Final', { summary: 'We ship on Friday.' }));
    await h.settle();
    expect(h.in('assistant.summarizer.complete')).toBe(true);
    expect(h.context().summary).toMatchObject({ title: 'Final', summary: 'We ship on Friday.' });
    // The last copy waits out the cool-down, then reaches the store.
    await h.advance(500);
    expect(notified.length).toBe(3);
    expect(h.transcript(file)?.meeting?.minutes?.title).toBe('Final');
    await h.advance(1000);
    expect(h.in('assistant.updater.ready')).toBe(true);
    // Counts go to the log, never the transcript or the minutes.
    const logged = JSON.stringify(logs);
    expect(logged).toContain('Summarizing the following lines: ');
    expect(logged).toContain('Got end of summary');
    expect(logged).not.toMatch(/Friday|Zarnel/);
  });

  it('closing within the cool-down still delivers the final minutes', async () => {
    const h = meetingHarness();
    const file = await summarising(h, false);
    h.summaries[0].partial(minutes('Draft'));
    h.summaries[0].finish(minutes('Final'));
    await h.settle();
    const titles: (string | undefined)[] = [];
    h.stores.transcripts.subscribe((v) => titles.push(v.list.get(file.path)?.meeting?.minutes?.title));
    h.send({ type: 'EXIT_ASSISTANT' });
    // The store hears of the final minutes (and saves them) as the meeting closes.
    expect(titles).toEqual(['Final', 'Final']);
  });

  it.each([
    ['the request fails', (h: MeetingHarness) => h.summaries[0].fail(new Error('401 Incorrect API key provided'))],
    ['the user stops it', (h: MeetingHarness) => h.send({ type: 'STOP_SUMMARIZING', reason: 'stop' })],
  ])('regenerating: the old minutes stay until the first partial and come back when %s', async (_, end) => {
    const h = meetingHarness();
    const file = await summarising(h, true);
    expect(h.in('assistant.summarizer.starting')).toBe(true); // came from complete
    const entry = h.transcript(file)!;
    // The empty first report blanks nothing.
    expect(entry.meeting?.minutes).toEqual(OLD);
    h.summaries[0].partial(minutes('New draft'));
    await h.advance(200);
    h.summaries[0].partial(minutes('Newer draft'));
    expect(entry.meeting?.minutes?.title).toBe('Newer draft');
    end(h);
    await h.advance(1000);
    expect(entry.meeting?.minutes).toEqual(OLD);
    expect(h.context().summary).toEqual(OLD);
  });

  it.each([
    ['fails with no minutes before', false, 'ready'],
    ['fails over kept minutes', true, 'complete'],
  ])('a request that %s: one error line, the region at rest, nothing left to stop', async (_, withMinutes, rest) => {
    const h = meetingHarness();
    const file = await summarising(h, withMinutes);
    h.summaries[0].partial(minutes('Draft'));
    h.summaries[0].fail(new Error('network down'));
    await h.advance(1000);
    expect(errors).toEqual([['network down']]);
    expect(h.in(`assistant.summarizer.${rest}`)).toBe(true);
    expect(h.transcript(file)?.meeting?.minutes ?? null).toEqual(withMinutes ? OLD : null);
    // The stop button is gone; a stray stop event finds no running region.
    h.send({ type: 'STOP_SUMMARIZING' });
    expect(h.deps.stopSummary).not.toHaveBeenCalled();
    h.send({ type: 'START_SUMMARIZING' });
    await h.settle();
    expect(h.summaries).toHaveLength(2);
  });

  it('minutes of a meeting left behind never reach the next one, and its old ones come back', async () => {
    const h = meetingHarness();
    const a = await summarising(h, true);
    const run = h.summaries[0];
    run.partial(minutes('A draft'));
    const b = await load(h, 'b.mp3', withLines(LINES));
    expect(run.signal?.aborted).toBe(true);
    h.send({ type: 'START_SUMMARIZING' });
    await h.settle();
    expect(h.in('assistant.summarizer.starting')).toBe(true);
    // Late reports of the first run, and events that name its file.
    run.finish(minutes('A final'));
    h.send({ type: 'SUMMARY_COMPLETE', file: a, summary: minutes('A final') });
    h.send({ type: 'START_UPDATING', file: a, summary: minutes('A final') });
    await h.advance(1000);
    expect(h.in('assistant.summarizer.starting', 'assistant.updater.ready')).toBe(true);
    expect(h.context().summary).toEqual({});
    expect(h.transcript(b)?.meeting?.minutes).toBeNull();
    expect(h.transcript(a)?.meeting?.minutes).toEqual(OLD);
  });

  it.each([
    ['ready', false],
    ['complete', true],
  ])('START_SUMMARIZING without lines is refused in %s', async (state, withMinutes) => {
    const h = meetingHarness();
    await load(h, 'm.mp3', (t) => {
      if (withMinutes) t.meeting!.minutes = OLD;
    });
    h.send({ type: 'START_SUMMARIZING' });
    expect(h.in(`assistant.summarizer.${state}`)).toBe(true);
    expect(h.deps.summarize).not.toHaveBeenCalled();
  });

  it('a transcript with chart lines but no stored lines completes at once with the existing minutes', async () => {
    const h = meetingHarness();
    const file = await load(h, 'm.mp3', (t) => {
      t.editedOutput = ['[00:00:00.000 - 00:00:01.000] edited only'];
      t.meeting!.minutes = OLD;
    });
    h.send({ type: 'START_SUMMARIZING' });
    await h.settle();
    expect(h.deps.summarize).not.toHaveBeenCalled();
    expect(h.in('assistant.summarizer.complete')).toBe(true);
    expect(h.transcript(file)?.meeting?.minutes).toEqual(OLD);
  });

  it('a meeting whose file has no transcript entry: the summary fails back to ready', async () => {
    const h = meetingHarness();
    const file = newFile('unlisted.mp3');
    h.send({ type: 'LOAD_MEDIA', file });
    await h.settle();
    expect(h.context().transcript).toBeNull();
    h.platform.answers = [{ message: 'Done', transcriptions: [LINE(0, 100, 'words')] }];
    h.send({ type: 'START_TRANSCRIBING', start: 0 });
    await h.advance(2000);
    expect(h.context().transcription).toHaveLength(1);
    h.send({ type: 'START_SUMMARIZING' });
    await h.settle();
    expect(errors).toContainEqual(['Cannot summarize without transcript reference']);
    expect(h.in('assistant.summarizer.ready')).toBe(true);
  });

  it('an empty summary record has no fields, so a new meeting starts in summarizer ready', async () => {
    const h = meetingHarness();
    await load(h, 'm.mp3', (t) => (t.meeting!.minutes = emptyMinutes()));
    expect(h.in('assistant.summarizer.complete')).toBe(true);
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.advance(1000);
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    expect(h.context().summary).toEqual({});
    expect(h.in('assistant.summarizer.ready')).toBe(true);
  });
});

describe('export', () => {
  it('exports, retries after a failure, and drops a request while one runs', async () => {
    const h = meetingHarness();
    const gate = new Deferred<string>();
    const file = await load(h, 'm.mp3', (t) => (t.meeting!.minutes = minutes('T')));
    (h.deps.addMeeting as ReturnType<typeof vi.fn>)
      .mockRejectedValueOnce(new Error('Notion API error: unauthorized'))
      .mockReturnValueOnce(gate.promise);
    h.send({ type: 'START_EXPORTING', destination: 'notion' });
    expect(h.context().exportStatus).toEqual({ notion: 'requested' });
    await h.settle();
    expect(h.in('assistant.exporter.error')).toBe(true);
    expect(errors).toContainEqual(['Notion API error: unauthorized']);
    h.send({ type: 'START_EXPORTING', destination: 'notion' });
    h.send({ type: 'START_EXPORTING', destination: 'notion' });
    await h.settle();
    expect(h.deps.addMeeting).toHaveBeenCalledTimes(2);
    gate.resolve('page-7');
    await h.settle();
    expect(h.in('assistant.exporter.complete')).toBe(true);
    expect(h.context().exportStatus).toEqual({ notion: 'complete' });
    expect(h.transcript(file)?.notionMeetingId).toBe('page-7');
  });

  it.each([
    ['without minutes', 'Meeting minutes not found'],
    ['without a file', 'File not found'],
    ['without a destination', null],
  ])('a meeting %s', async (what, text) => {
    const h = meetingHarness();
    if (what === 'without a file') {
      h.platform.getRecordingsDir = async () => Promise.reject(new Error('no cache directory'));
      h.send({ type: 'CREATE_MEDIA' });
      await h.settle();
    } else await load(h, 'm.mp3');
    h.send(
      what === 'without a destination'
        ? ({ type: 'START_EXPORTING' } as never)
        : { type: 'START_EXPORTING', destination: 'notion' },
    );
    await h.settle();
    if (text) {
      expect(errors).toContainEqual([text]);
      expect(h.in('assistant.exporter.error')).toBe(true);
    } else {
      expect(h.in('assistant.exporter.ready')).toBe(true);
    }
    expect(h.deps.addMeeting).not.toHaveBeenCalled();
  });
});

describe('loading, events and bad input', () => {
  it.each([
    ['duration 0: recording is possible', 0, false, ['ready', 'ready', 'ready']],
    ['a finished recording', 61.5, false, ['complete', 'complete', 'ready']],
    ['a recording with minutes', 61.5, true, ['complete', 'complete', 'complete']],
  ])('loading a transcript with %s', async (_, duration, withMinutes, [recorder, transcriber, summarizer]) => {
    const h = meetingHarness();
    await load(h, 'm.mp3', (t) => {
      withLines([STORED_LINE], duration)(t);
      if (withMinutes) t.meeting!.minutes = minutes('T');
    });
    expect(
      h.in(
        `assistant.recorder.${recorder}`,
        `assistant.transcriber.${transcriber}`,
        `assistant.summarizer.${summarizer}`,
      ),
    ).toBe(true);
    expect(h.context()).toMatchObject({
      recordProgress: duration,
      transcribeProgress: duration,
      transcription: [STORED_LINE],
    });
    expect(logs).toContainEqual(['Setting transcript due to load media']);
  });

  it('SET_EVENT with an event shows it; without one it passes through eventReady back to eventPending', async () => {
    const h = meetingHarness();
    await load(h, 'm.mp3');
    h.send({ type: 'SET_EVENT', calendarEvent: { uid: 'ev' } as never });
    expect(h.in('assistant.eventViewer.eventReady')).toBe(true);
    h.send({ type: 'SET_EVENT' });
    expect(h.in('assistant.eventViewer.eventPending')).toBe(true);
    expect(h.context().calendarEvent).toBeNull();
  });

  it('events the current states do not take are dropped without a trace', async () => {
    const h = meetingHarness();
    const before = h.snapshot();
    for (const type of [
      'STOP_RECORDING',
      'START_SUMMARIZING',
      'SUMMARY_COMPLETE',
      'START_EXPORTING',
      'EXIT_ASSISTANT',
      'SHOW_MEETING',
      'START_TRANSCRIBING',
      'RECORDING_PROGRESS',
      'CANCEL_DEVICE_SELECTION',
      'SET_RT_TRANSCRIBE',
      'NO_SUCH_EVENT',
    ])
      h.send({ type } as never);
    expect(h.snapshot()).toBe(before);
    h.send({ type: 'LOAD_MEDIA' } as never);
    h.send({ type: 'LOAD_MEDIA', file: 'not a media file' } as never);
    expect(h.paths()).toEqual(['selectFile.ready']);
    await load(h, 'm.mp3');
    h.send({ type: 'SHOW_MEETING' });
    h.send({ type: 'SET_RT_SUMMARIZE', value: true });
    expect(logs).toContainEqual(['RT Summarize not available now']);
    expect(h.snapshot().status).toBe('active');
  });

  it('a service that throws unexpectedly is logged and the chart keeps running', async () => {
    const h = meetingHarness((deps) => {
      deps.requestMediaDevice = () => {
        throw new TypeError('boom');
      };
    });
    h.send({ type: 'SELECT_DEVICE' });
    await h.settle();
    expect(errors).toContainEqual(['boom']);
    expect(h.snapshot().status).toBe('active');
    // On to the dialog, whose Cancel frees the chart for the next meeting.
    expect(h.paths()).toEqual(['selectFile.selectingDevice']);
    h.send({ type: 'CANCEL_DEVICE_SELECTION' });
    h.send({ type: 'CREATE_MEDIA' });
    await h.settle();
    expect(h.in('assistant.recorder.pendingRecord')).toBe(true);
  });
});
