// The page's one chart instance, driven the way the views drive it.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { transcripts } from '../recordings/transcripts-store';
import { viewer } from '../navigation/viewer';
import { devices } from '../settings/devices';
import { Deferred, MeetingPlatform, NOW_MS, RECORDINGS, report } from '../../test/meeting-harness';

const platform = new MeetingPlatform();
let logs: unknown[][] = [];
let meeting: typeof import('./instance');

beforeAll(async () => {
  vi.useFakeTimers({ now: NOW_MS });
  vi.spyOn(console, 'log').mockImplementation((...a) => void logs.push(a));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  platform.getAvailableDevicesMap = async () => ({ Microphone: 0, Speakers: 1 });
  setHandler(platform);
  meeting = await import('./instance');
});
afterAll(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const machineLines = () => logs.filter((l) => typeof l[0] === 'string' && l[0].endsWith('] Machine State:'));

describe('the chart instance', () => {
  it('runs from the start; the store follows every new state and logs it', () => {
    const seen: string[] = [];
    const stop = meeting.assistantState.subscribe((s) => seen.push(JSON.stringify(s.value)));
    expect(get(meeting.assistantState).matches('selectFile.ready')).toBe(true);
    const state = meeting.assistantSend({ type: 'SELECT_DEVICE' });
    expect(state.matches('selectFile.loadingAvailableDevices')).toBe(true);
    expect(seen).toEqual(
      [{ selectFile: 'ready' }, { selectFile: 'loadingAvailableDevices' }].map((v) => JSON.stringify(v)),
    );
    expect(machineLines().at(-1)).toEqual([
      ' [SELECT_DEVICE] Machine State:',
      { selectFile: 'loadingAvailableDevices' },
      'file',
      null,
    ]);
    // An event nobody takes makes no new state.
    meeting.assistantSend({ type: 'EXIT_ASSISTANT' });
    expect(seen).toHaveLength(2);
    stop();
  });

  it('startNewRecording opens a new meeting linked to a new event and records once a device is chosen', async () => {
    await vi.advanceTimersByTimeAsync(0);
    meeting.assistantSend({ type: 'CANCEL_DEVICE_SELECTION' });
    viewer.update((v) => ({ ...v, newItemModalOpen: true }));
    const sent = vi.spyOn(meeting.assistantService, 'send');
    const started = meeting.startNewRecording();
    await vi.advanceTimersByTimeAsync(10);
    await started;
    const { context } = get(meeting.assistantState);
    // The media exists before the next turn, so the later events, which the
    // chart would take now, are not sent: the window opens on its transcript.
    expect(sent.mock.calls.map(([e]) => e.type)).toEqual(['CREATE_MEDIA']);
    expect(get(meeting.assistantState).matches('assistant.eventViewer.eventPending')).toBe(true);
    sent.mockRestore();
    expect(get(viewer).newItemModalOpen).toBe(false);
    expect(context.calendarEvent).toMatchObject({ description: 'New Event', providerId: '', start: null, end: null });
    expect(context.file?.path).toBe(`/cache/recordings/new-${NOW_MS}.mp3`);
    expect(transcripts.getTranscript(context.file!)?.eventId).toBe(context.calendarEvent?.uid);
    expect(get(meeting.assistantState).matches('assistant.recorder.pendingRecord')).toBe(true);
    expect(get(devices).deviceIndexMap).toEqual({ Microphone: 0, Speakers: 1 });

    meeting.assistantSend({ type: 'DEVICE_SELECTED', deviceName: 'Microphone' });
    await vi.advanceTimersByTimeAsync(0);
    expect(get(meeting.assistantState).matches('assistant.recorder.recording')).toBe(true);
    expect(platform.recorders[0]).toMatchObject({ device: 'Microphone', onData: meeting.recordingCallback });
  });

  it('progress reports reach the chart without a log line each; the stop button stops the recording', async () => {
    const before = machineLines().length;
    meeting.recordingCallback(report('00:00:04.25'));
    expect(get(meeting.assistantState).context.recordProgress).toBe(4.25);
    expect(machineLines()).toHaveLength(before);
    meeting.stopRecordingAction();
    expect(get(meeting.assistantState).matches('assistant.recorder.stopping')).toBe(true);
    expect(machineLines().at(-1)?.[0]).toBe(' [STOP_RECORDING] Machine State:');
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(meeting.assistantState).matches('assistant.recorder.complete')).toBe(true);
    expect(platform.stops).toHaveLength(1);
  });

  it('updateTranscript copies minutes into a meeting block and notifies; a file without an entry changes nothing', () => {
    const file = get(meeting.assistantState).context.file!;
    const minutes = { title: 'Plan', summary: 's' };
    let notified = 0;
    const stop = transcripts.subscribe(() => notified++);
    meeting.updateTranscript(file, minutes);
    const stored = transcripts.getTranscript(file)!.meeting!.minutes;
    expect(stored).toEqual(minutes);
    expect(stored).not.toBe(minutes);
    expect(notified).toBe(2);
    const list = get(transcripts).list.size;
    meeting.updateTranscript({ ...file, path: '/elsewhere.mp3' } as never, minutes);
    expect(get(transcripts).list.size).toBe(list);
    stop();
  });

  it('when creating the media outlasts the turns, every event is sent and the chart drops them while creating', async () => {
    meeting.assistantSend({ type: 'EXIT_ASSISTANT' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(get(meeting.assistantState).matches('selectFile.ready')).toBe(true);
    const gate = new Deferred<string>();
    const recordingsDir = platform.getRecordingsDir;
    platform.getRecordingsDir = () => gate.promise;
    const sent = vi.spyOn(meeting.assistantService, 'send');
    const started = meeting.startNewRecording();
    await vi.advanceTimersByTimeAsync(10);
    await started;
    const events = sent.mock.calls.map(([e]) => e as { type: string; calendarEvent?: unknown });
    expect(events.map((e) => e.type)).toEqual(['CREATE_MEDIA', 'SET_EVENT', 'SHOW_MEETING', 'START_RECORDING']);
    // One event throughout: the window is shown for the meeting just created.
    for (const e of events.slice(0, 3)) expect(e.calendarEvent).toBe(events[0].calendarEvent);
    sent.mockRestore();
    expect(get(meeting.assistantState).matches('selectFile.creating')).toBe(true);
    gate.resolve(RECORDINGS);
    await vi.advanceTimersByTimeAsync(0);
    platform.getRecordingsDir = recordingsDir;
    // The device chosen before is kept, so recording starts on its own.
    const state = get(meeting.assistantState);
    expect(state.matches('assistant.eventViewer.eventPending')).toBe(true);
    expect(state.matches('assistant.recorder.recording')).toBe(true);
    expect(platform.recorders.at(-1)?.file.path).toBe(state.context.file?.path);
  });
});
