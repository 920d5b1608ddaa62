import { describe, expect, it, vi } from 'vitest';
import { getTranscriptOutput, type AssistantStatePath } from '@ostrel/sharedlib';
import {
  chooseDevice,
  createCloseModal,
  createDeleteMeeting,
  defaultTab,
  deviceDialogChart,
  deviceDialogShown,
  meetingControls,
  summarizeControl,
  type ChartView,
} from './meeting-window';
import { followsEnd, isLineActive, playLine, rowsOf, showsScrollButton, timeRange } from './transcript-pane';
import { eventTimes, meetingDateText, minutesRows } from './minutes-view';

/** A chart state made of its active leaf states; a path matches itself and its ancestors. */
function chart(leaves: string[], lines = 0): ChartView & { context: { file: { path: string } } } {
  return {
    matches: (path: AssistantStatePath) => leaves.some((l) => l === path || l.startsWith(path + '.')),
    context: { transcript: { editedOutput: Array(lines).fill('line') }, file: { path: '/r/new-1.mp3' } },
  };
}

const regions = (over: Record<string, string>) => {
  const all: Record<string, string> = {
    recorder: 'ready',
    transcriber: 'ready',
    summarizer: 'ready',
    exporter: 'ready',
    updater: 'ready',
    eventViewer: 'eventPending',
    ...over,
  };
  return Object.entries(all).map(([region, state]) => `assistant.${region}.${state}`);
};

describe('the controls and the default tab follow the chart', () => {
  // record, stop, transcription entry, export entry, delete, player, summarize button, summarize link, tab
  type Row = [string, string[], number, string, string, string, string, string, string, string, string];
  const on = (label: string) => `${label}: on`;
  const off = (label: string) => `${label}: off`;
  const rows: Row[] = [
    [
      'a new meeting waiting for its device',
      regions({ recorder: 'pendingRecord' }),
      0,
      off('Record'),
      off('Stop'),
      on('Redo transcription'),
      off('Send to Notion'),
      off('Delete recording'),
      'no player',
      off('Generate summary'),
      'Transcription',
    ],
    [
      'recording with a pass running and a linked event',
      regions({ recorder: 'recording', transcriber: 'transcribing', eventViewer: 'eventReady' }),
      3,
      off('Record'),
      on('Stop'),
      on('Stop transcription'),
      off('Send to Notion'),
      off('Delete recording'),
      'no player',
      on('Generate summary'),
      'Event',
    ],
    [
      'a loaded meeting not yet recorded',
      regions({}),
      0,
      on('Record'),
      off('Stop'),
      on('Redo transcription'),
      off('Send to Notion'),
      on('Delete recording'),
      'no player',
      off('Generate summary'),
      'Transcription',
    ],
    [
      'recorded, transcribed and summarised, already exported',
      regions({
        recorder: 'complete',
        transcriber: 'complete',
        summarizer: 'complete',
        exporter: 'complete',
        eventViewer: 'eventReady',
      }),
      5,
      off('Record'),
      off('Stop'),
      on('Redo transcription'),
      on('Re-send to Notion'),
      on('Delete recording'),
      'player',
      on('Regenerate Summary'),
      'Summary',
    ],
    [
      'minutes being written while exporting',
      regions({ recorder: 'complete', transcriber: 'dedupe', summarizer: 'summarizing', exporter: 'exporting' }),
      5,
      off('Record'),
      off('Stop'),
      off('Redo transcription'),
      off('Sending to Notion...'),
      on('Delete recording'),
      'player',
      on('Stop AI generating'),
      'Transcription',
    ],
    [
      'a failed pass and a failed export after minutes',
      regions({ recorder: 'complete', transcriber: 'error', summarizer: 'complete', exporter: 'error' }),
      2,
      off('Record'),
      off('Stop'),
      off('Redo transcription'),
      on('Send to Notion'),
      on('Delete recording'),
      'player',
      on('Regenerate Summary'),
      'Summary',
    ],
  ];

  it.each(rows)('%s', (_, leaves, lines, record, stop, transcription, exported, remove, player, summarize, tab) => {
    const state = chart(leaves, lines);
    const c = meetingControls(state);
    const shown = (x: { label: string; enabled: boolean }) => `${x.label}: ${x.enabled ? 'on' : 'off'}`;
    expect([shown(c.record), shown(c.stop), shown(c.transcription), shown(c.export), shown(c.delete)]).toEqual([
      record,
      stop,
      transcription,
      exported,
      remove,
    ]);
    expect(c.player ? 'player' : 'no player').toBe(player);
    expect(shown(summarizeControl(state, 'button'))).toBe(summarize);
    expect(defaultTab(state)).toBe(tab);
  });

  it('the record icon pulses only while recording', () => {
    expect(meetingControls(chart(regions({ recorder: 'recording' }))).record.recording).toBe(true);
    expect(meetingControls(chart(regions({ recorder: 'spawning' }))).record.recording).toBe(false);
  });

  it.each([
    [
      'ready with lines',
      'ready',
      2,
      'Generate summary',
      true,
      true,
      { type: 'START_SUMMARIZING', start: 0 },
      { type: 'START_SUMMARIZING' },
    ],
    [
      'complete without lines',
      'complete',
      0,
      'Regenerate Summary',
      false,
      false,
      { type: 'START_SUMMARIZING', start: 0 },
      { type: 'START_SUMMARIZING' },
    ],
    [
      'starting',
      'starting',
      2,
      'Stop AI generating',
      true,
      true,
      { type: 'STOP_SUMMARIZING' },
      { type: 'STOP_SUMMARIZING' },
    ],
    // Any other summarizer state: the button cannot stop anything, the menu entry always can.
    [
      'elsewhere',
      'error',
      2,
      'Stop AI generating',
      false,
      true,
      { type: 'STOP_SUMMARIZING' },
      { type: 'STOP_SUMMARIZING' },
    ],
  ])(
    'the minutes control, %s: button and menu entry',
    (_, summarizer, lines, label, button, link, buttonEvent, linkEvent) => {
      const state = chart(regions({ summarizer }), lines);
      expect(summarizeControl(state, 'button')).toEqual({ label, enabled: button, event: buttonEvent });
      expect(summarizeControl(state, 'link')).toEqual({ label, enabled: link, event: linkEvent });
    },
  );

  it('without a transcript in the chart the generate control is disabled', () => {
    const state = { ...chart(regions({})), context: { transcript: null } };
    expect(summarizeControl(state, 'button').enabled).toBe(false);
  });

  const dictation = (...leaves: string[]) => ({
    matches: (path: string) => leaves.some((l) => l === path || l.startsWith(path + '.')),
  });
  it.each([
    ['a recording waits for a device', regions({ recorder: 'pendingRecord' }), undefined, 'meeting'],
    ['the list view waits for a device', ['selectFile.selectingDevice'], undefined, 'meeting'],
    ['the list view loads the devices', ['selectFile.loadingAvailableDevices'], undefined, null],
    ['a recording loads the devices', regions({ recorder: 'loadingAvailableDevices' }), undefined, null],
    ['a dictation waits for a device', ['selectFile.ready'], dictation('keeper.recorder.pendingRecord'), 'dictation'],
    ['a dictation loads the devices', ['selectFile.ready'], dictation('keeper.recorder.loadingAvailableDevices'), null],
    ['a dictation is listening', ['selectFile.ready'], dictation('keeper.recorder.recording'), null],
    [
      'both wait: the meeting is answered first',
      regions({ recorder: 'pendingRecord' }),
      dictation('keeper.recorder.pendingRecord'),
      'meeting',
    ],
  ] as const)('the device dialog when %s', (_, meeting, dictationState, answered) => {
    expect(deviceDialogChart(chart([...meeting]), dictationState)).toBe(answered);
    expect(deviceDialogShown(chart([...meeting]), dictationState)).toBe(answered !== null);
  });
});

describe('closeModal', () => {
  function closing(states: ChartView[], answers: { confirm?: boolean[] } = {}) {
    const calls: string[] = [];
    const deps = {
      state: () => states[0],
      confirm: vi.fn(async () => answers.confirm?.shift() ?? false),
      message: vi.fn(async () => {}),
      forgetTab: () => calls.push('forget tab'),
      stopRecording: () => {
        calls.push('stop');
        states.shift();
      },
      clearActive: () => calls.push('clear active'),
      send: (e: { type: string }) => calls.push(e.type),
    };
    return { close: createCloseModal(deps), deps, calls };
  }
  const recording = chart(regions({ recorder: 'recording' }));
  const stopping = chart(regions({ recorder: 'stopping' }));

  it('asks before ending a recording: Cancel keeps it and the window', async () => {
    const { close, deps, calls } = closing([recording], { confirm: [false] });
    expect(await close()).toBe(false);
    expect(deps.confirm).toHaveBeenCalledWith('Are you sure you want to stop your recording', {
      title: 'Stop recording',
      kind: 'info',
      okLabel: 'Stop recording',
      cancelLabel: 'Cancel',
    });
    expect(calls).toEqual(['forget tab']);
  });

  it('on "Stop recording" stops once, clears the open transcript and leaves the meeting', async () => {
    const { close, calls } = closing([recording, stopping], { confirm: [true] });
    expect(await close()).toBe(true);
    expect(calls).toEqual(['forget tab', 'stop', 'clear active', 'EXIT_ASSISTANT']);
  });

  it.each(['starting', 'summarizing'])('refuses while minutes are %s, after forgetting the tab', async (summarizer) => {
    const { close, deps, calls } = closing([chart(regions({ recorder: 'complete', summarizer }))]);
    expect(await close()).toBe(false);
    expect(deps.message).toHaveBeenCalledWith('Please stop summarization to exit', { title: 'NoteLoom', kind: 'info' });
    expect(deps.confirm).not.toHaveBeenCalled();
    expect(calls).toEqual(['forget tab']);
  });

  it('a finished meeting closes without a question', async () => {
    const { close, deps, calls } = closing([chart(regions({ recorder: 'complete', summarizer: 'complete' }))]);
    expect(await close()).toBe(true);
    expect(deps.confirm).not.toHaveBeenCalled();
    expect(calls).toEqual(['forget tab', 'clear active', 'EXIT_ASSISTANT']);
  });
});

describe('"Delete recording"', () => {
  function deleting(
    state: ChartView & { context: { file?: { path: string } | null } },
    sure: boolean,
    closes: boolean,
  ) {
    const calls: string[] = [];
    const deps = {
      state: () => state,
      confirm: vi.fn(async () => sure),
      message: vi.fn(async () => {}),
      closeModal: vi.fn(async () => {
        calls.push('close');
        return closes;
      }),
      closed: async () => void calls.push('closed'),
      deleteRecording: vi.fn(async (file: { path: string }) => void calls.push(`delete ${file.path}`)),
    };
    return { remove: createDeleteMeeting(deps), deps, calls };
  }
  const finished = chart(regions({ recorder: 'complete' }));

  it('asks, closes the meeting, waits for the chart, then deletes', async () => {
    const { remove, deps, calls } = deleting(finished, true, true);
    expect(await remove()).toBe(true);
    expect(deps.confirm).toHaveBeenCalledWith('This action cannot be undone. Are you sure?', {
      title: 'Delete recording?',
      kind: 'warning',
      okLabel: 'Delete',
      cancelLabel: 'Cancel',
    });
    expect(calls).toEqual(['close', 'closed', 'delete /r/new-1.mp3']);
  });

  it.each([
    ['the user cancels', finished, false, true, []],
    [
      'the close is refused (minutes being written)',
      chart(regions({ recorder: 'complete', summarizer: 'summarizing' })),
      true,
      false,
      ['close'],
    ],
    ['a recording runs (the entry is disabled)', chart(regions({ recorder: 'recording' })), true, true, []],
  ] as const)('deletes nothing when %s', async (_, state, sure, closes, expected) => {
    const { remove, deps, calls } = deleting(state, sure, closes);
    expect(await remove()).toBe(false);
    expect(calls).toEqual(expected);
    expect(deps.deleteRecording).not.toHaveBeenCalled();
  });
});

describe('the device dialog\'s "Done"', () => {
  it.each([
    ['nothing selected', null, 'meeting', true, null],
    ['a device no longer listed', 'Old mic', 'meeting', true, null],
    ['a listed device', 'USB Mic', 'meeting', true, 'meeting'],
    ['a listed device, for a dictation', 'USB Mic', 'dictation', true, 'dictation'],
    ['a listed device whose index is unknown, for a dictation', 'USB Mic', 'dictation', false, null],
    ['a listed device as the dialog closes', 'USB Mic', null, true, null],
  ] as const)('with %s', (_, selected, waiting, indexKnown, answered) => {
    const send = vi.fn();
    const answerDictation = vi.fn(() => indexKnown);
    const remember = vi.fn();
    expect(chooseDevice(selected, ['Built-in', 'USB Mic'], waiting, { send, answerDictation, remember })).toBe(
      answered !== null,
    );
    if (answered === 'meeting') expect(send).toHaveBeenCalledWith({ type: 'DEVICE_SELECTED', deviceName: 'USB Mic' });
    else expect(send).not.toHaveBeenCalled();
    // The dictation is asked whenever it waits and a listed device is selected.
    if (waiting === 'dictation' && selected === 'USB Mic') expect(answerDictation).toHaveBeenCalledOnce();
    else expect(answerDictation).not.toHaveBeenCalled();
    if (answered) expect(remember).toHaveBeenCalledWith('USB Mic');
    else expect(remember).not.toHaveBeenCalled();
  });
});

describe('transcript rows', () => {
  const t = (h: number, m: number, s: number) => ({
    hours: h,
    minutes: m,
    seconds: s,
    hoursStr: String(h).padStart(2, '0'),
    minutesStr: String(m).padStart(2, '0'),
    secondsStr: String(Math.round(s)).padStart(2, '0'),
  });
  const line = { start: t(0, 1, 5.2), end: t(0, 1, 9.5), startSeconds: 65.2, endSeconds: 69.5 };

  it('reads the range with an arrow, seconds rounded', () => {
    expect(timeRange(line)).toBe('00:01:05 → 00:01:10');
  });

  it.each([
    [65.2, false],
    [65.3, true],
    [69.4, true],
    [69.5, false],
  ])('at %s s the row is active: %s (strictly inside)', (time, active) => {
    expect(isLineActive(line, time)).toBe(active);
  });

  it.each([
    ['paused elsewhere', { currentTime: 10, paused: true }, { currentTime: 65.2, paused: false }],
    ['playing elsewhere', { currentTime: 10, paused: false }, { currentTime: 65.2, paused: false }],
    ['paused inside', { currentTime: 66, paused: true }, { currentTime: 65.2, paused: false }],
    ['playing inside', { currentTime: 66, paused: false }, { currentTime: 66, paused: true }],
  ])('the play button %s', (_, playback, next) => {
    expect(playLine(line, playback)).toEqual(next);
  });

  it('follows the end only when the list grew while recording, and shows the button beyond 50 px', () => {
    expect([followsEnd(400, 440, true), followsEnd(440, 440, true), followsEnd(400, 440, false)]).toEqual([
      true,
      false,
      false,
    ]);
    expect([showsScrollButton(1000, 450, 500), showsScrollButton(1000, 449, 500)]).toEqual([false, true]);
  });

  it('parses a row when it is first asked for, once, as the whole list would', () => {
    const lines = ['[00:00:01.000 - 00:00:02.500] One.', '[00:00:03.000 - 00:00:04.000] Two.', 'no time code'];
    const read: string[] = [];
    const rawOutput = new Proxy(lines, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) read.push(key);
        return Reflect.get(target, key, receiver);
      },
    });
    const rowAt = rowsOf({ rawOutput });
    expect(read).toEqual([]);
    expect(rowAt(1)).toEqual(getTranscriptOutput({ rawOutput: lines })[1]);
    expect(rowAt(1)).toBe(rowAt(1));
    expect(read).toEqual(['1']);
    expect([rowAt(2)?.text, rowAt(2)?.startSeconds, rowAt(3), rowAt(-1)]).toEqual(['', 0, undefined, undefined]);
  });

  it("takes the record's parsed cache when it holds every line, and parses afresh when it does not", () => {
    const rawOutput = ['[00:00:01.000 - 00:00:02.500] One.', '[00:00:03.000 - 00:00:04.000] Two.'];
    const output = getTranscriptOutput({ rawOutput: [...rawOutput] });
    expect(rowsOf({ rawOutput, output })(1)).toBe(output[1]);
    const stale = rowsOf({ rawOutput: [...rawOutput, '[00:00:05.000 - 00:00:06.000] Three.'], output });
    expect(stale(2)?.text).toBe(' Three.');
  });
});

describe('minutes and event text', () => {
  it('shows one-entry lists as text, longer ones numbered, attendees bulleted, missing values empty', () => {
    const rows = minutesRows({ mainPoints: ['only'], actionItems: ['a', 'b'], summary: 'S' }, ['You', 'Ada']);
    expect(rows.map((r) => r.label)).toEqual([
      'Attendees',
      'Sentiment',
      'Summary',
      'Main points',
      'Action items',
      'Follow up',
      'Arguments',
      'Stories',
      'Related Topics',
    ]);
    const value = (label: string) => rows.find((r) => r.label === label)!.value;
    expect(value('Attendees')).toEqual({ kind: 'bulleted', items: ['You', 'Ada'] });
    expect(value('Main points')).toEqual({ kind: 'text', text: 'only' });
    expect(value('Action items')).toEqual({ kind: 'numbered', items: ['a', 'b'] });
    expect(value('Follow up')).toEqual({ kind: 'text', text: '' });
    expect(value('Sentiment')).toEqual({ kind: 'text', text: '' });
  });

  it('an event without times reads " to " and no date', () => {
    expect(eventTimes({ start: null, end: null })).toEqual({ date: '', times: ' to ' });
    const local = eventTimes({ start: new Date(2024, 4, 1, 9, 5), end: new Date(2024, 4, 1, 10, 30) });
    expect(local).toEqual({ date: 'May 1, 2024', times: '9:05 AM to 10:30 AM' });
  });

  it('the minutes date: long date and 12-hour time with a plain space, nothing without a valid date', () => {
    expect(meetingDateText(new Date(2024, 4, 1, 21, 5))).toBe('May 1, 2024 at 9:05 PM');
    expect(meetingDateText(new Date(2026, 11, 16, 0, 24).toISOString())).toBe('December 16, 2026 at 12:24 AM');
    for (const missing of [null, undefined, '', 'not a date']) expect(meetingDateText(missing)).toBe('');
  });
});
