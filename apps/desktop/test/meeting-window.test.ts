// The meeting window and the device dialog on the page's own meeting chart,
// over a platform whose recorder, dialogs and deletion the test scripts.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import {
  assistantSend,
  assistantState,
  config,
  devices,
  MediaFile,
  playback,
  setHandler,
  startNewRecording,
  transcripts,
  type AssistantStatePath,
  type RecordingProbe,
  type Transcript,
} from '@ostrel/sharedlib';
import MeetingModal from '../src/lib/views/meeting/MeetingModal.svelte';
import DeviceSelectionModal from '../src/lib/views/meeting/DeviceSelectionModal.svelte';
import NumberedList from '../src/lib/views/calendar/NumberedList.svelte';
import { Deferred, MeetingPlatform, RECORDINGS, WAV } from '../../../packages/sharedlib/test/meeting-harness';
import { click, render, settle } from '../../../packages/ui/test/render';

// Minutes requests stay open until the test stops them.
const minutesRuns = vi.hoisted(() => ({ open: [] as ((e: Error) => void)[] }));
vi.mock('../../../packages/sharedlib/src/llm/summarize', async (original) => ({
  ...(await original<object>()),
  summarize: vi.fn(() => new Promise((_resolve, reject) => minutesRuns.open.push(reject))),
  stopSummary: vi.fn(() => {
    for (const reject of minutesRuns.open.splice(0)) reject(new Error('Request was aborted.'));
    return true;
  }),
}));

let platform: MeetingPlatform;
let answers: boolean[];
beforeAll(() => {
  platform = new MeetingPlatform();
  setHandler(platform);
  // The simulated DOM lays nothing out: the transcript's scroller gets the height of a window's pane.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset?.testid === 'transcript-scroller' ? 400 : 0;
    },
  });
});
beforeEach(() => {
  answers = [];
  // As across the bridge, media creation outlasts a turn of the event loop.
  platform.getRecordingsDir = () => new Promise((resolve) => setTimeout(() => resolve(RECORDINGS), 20));
  platform.recorders = [];
  platform.stops = [];
  platform.getAvailableDevicesMap = async () => ({ Microphone: 0, 'USB Mic': 1 });
  platform.confirm = vi.fn(async () => answers.shift() ?? false);
  platform.message = vi.fn(async () => {});
  platform.deleteTranscriptLocal = vi.fn(async () => []);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  // Every test leaves the chart where the next one starts.
  if (get(assistantState).matches('assistant')) assistantSend({ type: 'EXIT_ASSISTANT' });
  await until('selectFile.ready', 5000);
  vi.restoreAllMocks();
});

const is = (path: AssistantStatePath) => get(assistantState).matches(path);
async function until(path: AssistantStatePath, timeout = 3000) {
  await vi.waitFor(() => expect(get(assistantState).value).toSatisfy(() => is(path)), { timeout, interval: 20 });
  await settle();
}

const q = <T extends Element = HTMLElement>(root: ParentNode, selector: string) => root.querySelector<T>(selector);
const buttonText = (root: ParentNode, text: string) =>
  Array.from(root.querySelectorAll<HTMLButtonElement>('button, a')).find((b) => b.textContent?.trim() === text) ?? null;
/** The player comes once the window has painted its first frame. */
async function player(root: ParentNode): Promise<HTMLAudioElement> {
  await vi.waitFor(() => expect(q(root, '[data-testid=audio-player] audio')).not.toBeNull());
  return q<HTMLAudioElement>(root, '[data-testid=audio-player] audio')!;
}
const tab = (root: ParentNode) => q(root, '[data-testid=meeting-window]')?.dataset.tab;

function page() {
  const root = document.createElement('div');
  root.append(render(DeviceSelectionModal), render(MeetingModal));
  return root;
}

function choose(root: ParentNode, device: string) {
  const select = q<HTMLSelectElement>(root, '[data-testid=device-dialog] select')!;
  select.value = device;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}

/**
 * A new meeting from the menu, its media still being created while the
 * menu's later events arrive (as across the bridge), however slow the machine.
 */
async function startNewMeeting() {
  let mediaCreated = () => {};
  const created = new Promise<string>((resolve) => (mediaCreated = () => resolve(RECORDINGS)));
  platform.getRecordingsDir = () => created;
  await startNewRecording();
  mediaCreated();
}

/** A new meeting, recording on whatever device the dialog offers first. */
async function recordingMeeting(root: ParentNode) {
  await startNewMeeting();
  await vi.waitFor(() =>
    expect(is('assistant.recorder.pendingRecord') || is('assistant.recorder.recording')).toBe(true),
  );
  await settle();
  if (is('assistant.recorder.pendingRecord')) {
    choose(root, 'Microphone');
    click(q(root, '[data-testid=device-done]'));
  }
  await until('assistant.recorder.recording');
}

async function openMenu(root: ParentNode) {
  click(q(root, '[aria-haspopup=menu]'));
  await settle();
}

/** A stored meeting with lines and a recording, opened as the search palette opens one. */
async function openStored(name: string, change: (t: Transcript) => void = () => {}) {
  const file = new MediaFile(`${RECORDINGS}${name}.mp3`, WAV);
  transcripts.createFromFile(file, null, 30, 'transcribed');
  transcripts.updateTranscript(file, (t) => {
    t.rawOutput = ['[00:00:01.000 - 00:00:04.000] First line', '[00:00:04.000 - 00:00:09.000] Second line'];
    t.editedOutput = [...t.rawOutput];
    change(t);
  });
  assistantSend({ type: 'LOAD_MEDIA', file });
  await until('assistant.recorder.complete');
  return file;
}

describe('a new meeting', () => {
  it('opens on the Transcription tab and waits for a device; "Done" takes only a chosen device and remembers it', async () => {
    const root = page();
    expect(q(root, '[data-testid=meeting-window]')).toBeNull();
    await startNewMeeting();
    await until('assistant.recorder.pendingRecord');

    expect(tab(root)).toBe('Transcription');
    expect(q(root, '[data-testid=empty-state]')?.textContent).toMatch(
      /No transcription\s*Get started by recording\.\s*Record/,
    );
    expect(q<HTMLButtonElement>(root, '[data-testid=meeting-controls] [data-testid=record-button]')!.disabled).toBe(
      true,
    );
    expect(q<HTMLButtonElement>(root, '[data-testid=stop-button]')!.disabled).toBe(true);
    const dialog = q(root, '[data-testid=device-dialog]')!;
    expect(dialog.textContent).toContain('Note: After pressing done, click the "record" button again to record.');
    expect(Array.from(dialog.querySelectorAll('option')).map((o) => o.textContent)).toEqual(['Microphone', 'USB Mic']);

    devices.update((d) => ({ ...d, selectedDevice: null }));
    flushSync();
    click(q(root, '[data-testid=device-done]'));
    await settle();
    expect(is('assistant.recorder.pendingRecord')).toBe(true);

    choose(root, 'USB Mic');
    click(q(root, '[data-testid=device-done]'));
    await until('assistant.recorder.recording');
    expect(platform.recorders.map((r) => r.device)).toEqual(['USB Mic']);
    expect(get(config).lastUsedDevice).toBe('USB Mic');
    expect(q(root, '[data-testid=device-dialog]')).toBeNull();
    expect(q<HTMLButtonElement>(root, '[data-testid=stop-button]')!.disabled).toBe(false);
    expect(q(root, '[data-testid=meeting-controls] [data-recording]')!.getAttribute('data-recording')).toBe('true');
  });

  it('every window starts with real-time transcription on, whatever the last one was switched to', async () => {
    const root = page();
    await recordingMeeting(root);
    await openMenu(root);
    click(q(root, '[role=switch]'));
    expect(get(assistantState).context.rtTranscribe).toBe(false);
    assistantSend({ type: 'EXIT_ASSISTANT' });
    await until('selectFile.ready', 5000);

    await recordingMeeting(root);
    expect(get(assistantState).context.rtTranscribe).toBe(true);
    await openMenu(root);
    expect(q(root, '[role=switch]')!.getAttribute('aria-checked')).toBe('true');
  });
});

describe('closing', () => {
  it('during a recording: Cancel keeps it, "Stop recording" stops it once; the tab choice is forgotten either way', async () => {
    const root = page();
    await recordingMeeting(root);
    click(buttonText(root, 'Summary'));
    expect(tab(root)).toBe('Summary');

    answers.push(false);
    click(q(root, '[data-testid=close-meeting]'));
    await settle();
    expect(platform.confirm).toHaveBeenCalledWith('Are you sure you want to stop your recording', {
      title: 'Stop recording',
      kind: 'info',
      okLabel: 'Stop recording',
      cancelLabel: 'Cancel',
    });
    expect(is('assistant.recorder.recording')).toBe(true);
    expect(tab(root)).toBe('Transcription');

    answers.push(true);
    click(q(root, '[data-testid=close-meeting]'));
    await settle();
    expect(q(root, '[data-testid=meeting-window]')).toBeNull();
    await until('selectFile.ready', 5000);
    expect(platform.stops).toHaveLength(1);
  });

  it('while minutes are written is refused, and "Delete recording" then deletes nothing; once stopped, it deletes', async () => {
    const root = page();
    const file = await openStored('weekly');
    const id = transcripts.getTranscript(file)!.id;
    expect((await player(root)).getAttribute('src')).toBe(file.assetUrl);
    click(buttonText(root, 'Generate summary'));
    await until('assistant.summarizer.starting');

    click(q(root, '[data-testid=close-meeting]'));
    await settle();
    expect(platform.message).toHaveBeenCalledWith('Please stop summarization to exit', {
      title: 'NoteLoom',
      kind: 'info',
    });
    expect(q(root, '[data-testid=meeting-window]')).not.toBeNull();

    await openMenu(root);
    answers.push(true);
    click(q(root, '[data-testid=delete-recording]'));
    await vi.waitFor(() => expect(platform.message).toHaveBeenCalledTimes(2));
    await settle();
    expect(transcripts.getTranscript(file)).toBeDefined();
    expect(platform.deleteTranscriptLocal).not.toHaveBeenCalled();

    click(buttonText(root, 'Stop AI generating'));
    // No minutes were there before: the stop leaves the summary at rest, with nothing to regenerate.
    await until('assistant.summarizer.ready');
    answers.push(true);
    click(q(root, '[data-testid=delete-recording]'));
    await vi.waitFor(() => expect(platform.deleteTranscriptLocal).toHaveBeenCalledWith(file, id), { timeout: 5000 });
    expect(is('selectFile.ready')).toBe(true);
    expect(transcripts.getTranscript(file)).toBeUndefined();
  });
});

describe('a new meeting closed while its recorder starts', () => {
  const nothing: RecordingProbe = { mp3: null, tracks: { sysM4a: null, micM4a: null, sysWav: null, micWav: null } };
  afterEach(() => {
    platform.startGate = null;
    platform.stopAnswer = true;
  });

  // Whatever the recorder wrote may be all there is of the meeting: only the row of one that wrote nothing goes.
  it.each([
    [
      'keeps a meeting whose recorder wrote its side files',
      { ...nothing, tracks: { ...nothing.tracks, sysWav: 2 } },
      false,
    ],
    ['removes the row of one whose recorder wrote nothing', nothing, true],
  ])('%s', async (_, probe, removed) => {
    const root = page();
    platform.startGate = new Deferred<void>();
    platform.stopAnswer = false;
    // The disk holds what the recorder wrote once it runs.
    platform.probeRecording = vi.fn(async () => (platform.recorders.length > 0 ? probe : nothing));
    platform.forgetTranscriptLocal = vi.fn(async () => []);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await startNewMeeting();
    await vi.waitFor(() =>
      expect(is('assistant.recorder.spawning') || is('assistant.recorder.pendingRecord')).toBe(true),
    );
    await settle();
    if (is('assistant.recorder.pendingRecord')) {
      choose(root, 'Microphone');
      click(q(root, '[data-testid=device-done]'));
    }
    await until('assistant.recorder.spawning');
    const file = get(assistantState).context.file!;
    const id = transcripts.getTranscript(file)!.id;

    click(q(root, '[data-testid=close-meeting]'));
    await settle();
    expect(q(root, '[data-testid=meeting-window]')).toBeNull();
    expect(is('exiting')).toBe(true);
    expect(platform.probeRecording).not.toHaveBeenCalled();

    platform.startGate.resolve();
    await until('selectFile.ready', 5000);
    expect(platform.stops).toHaveLength(1);
    await vi.waitFor(() => expect(platform.probeRecording).toHaveBeenCalledWith(file));
    await settle();
    expect(transcripts.getTranscript(file) === undefined).toBe(removed);
    expect(platform.forgetTranscriptLocal).toHaveBeenCalledTimes(removed ? 1 : 0);
    if (removed) expect(platform.forgetTranscriptLocal).toHaveBeenCalledWith(file, id);
    expect(platform.deleteTranscriptLocal).not.toHaveBeenCalled();
    transcripts.close(file);
  });
});

describe('what the window shows', () => {
  const hostile = ['<script>window.hacked = 1</script>', '<img src=x onerror="window.hacked = 1">'];

  it('a meeting with minutes opens on Summary, showing markup in lines and minutes as text', async () => {
    const root = page();
    await openStored('hostile', (t) => {
      t.rawOutput = hostile.map((text, i) => `[00:00:0${i}.000 - 00:00:0${i + 1}.000] ${text}`);
      t.editedOutput = [...t.rawOutput];
      t.meeting!.minutes = {
        title: hostile[1],
        summary: hostile[0],
        sentiment: '',
        actionItems: [hostile[1]],
        followUp: hostile,
        arguments: [],
        mainPoints: [],
        stories: [],
        relatedTopics: [],
      };
    });
    expect(tab(root)).toBe('Summary');
    const summary = q(root, '[data-testid=summary-pane]')!;
    expect(q(summary, '[data-testid=minutes-title]')!.textContent).toBe(hostile[1]);
    expect(summary.textContent).toContain(hostile[0]);
    expect(summary.querySelectorAll('img, script')).toHaveLength(0);
    // One action item reads as text, two follow-ups as a numbered list.
    const rows = Array.from(summary.querySelectorAll('[data-testid=minutes-row]'));
    expect(rows.find((r) => r.textContent?.includes('Action items'))!.querySelector('ol')).toBeNull();
    expect(rows.find((r) => r.textContent?.includes('Follow up'))!.querySelectorAll('ol > li')).toHaveLength(2);

    click(buttonText(root, 'Transcription'));
    await settle();
    const lines = Array.from(root.querySelectorAll('[data-testid=transcript-line] p')).map((p) => p.textContent);
    expect(lines).toEqual(hostile);
    expect(q(root, '[data-testid=transcription-pane]')!.querySelectorAll('img, script')).toHaveLength(0);
    expect((window as { hacked?: number }).hacked).toBeUndefined();
  });

  it('keeps a title typed or pasted with markup as plain text, in the store too', async () => {
    const root = page();
    const file = await openStored('renamed');
    const heading = q(root, '[data-testid=meeting-title]')!;
    expect(heading.textContent).toBe('renamed');
    heading.textContent = '<b>Budget</b> review';
    heading.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(transcripts.getTranscript(file)!.name).toBe('<b>Budget</b> review');
    expect(heading.querySelector('b')).toBeNull();
  });

  it("a line's play button seeks playback to its start and a second click pauses", async () => {
    const root = page();
    await openStored('playback');
    click(buttonText(root, 'Transcription'));
    await settle();
    const second = root.querySelectorAll<HTMLElement>('[data-testid=transcript-line]')[1];
    const audio = await player(root);
    click(q(second, '[data-testid=line-play]'));
    expect(audio.currentTime).toBe(4);
    expect(get(playback)).toEqual({ currentTime: 4, paused: false });
    // Active only once playback has moved past the start.
    expect(second.dataset.active).toBe('false');
    audio.currentTime = 5;
    audio.dispatchEvent(new Event('timeupdate'));
    flushSync();
    expect(get(playback).currentTime).toBe(5);
    expect(second.dataset.active).toBe('true');
    expect(q(second, '[data-testid=line-play]')!.getAttribute('aria-label')).toBe('Pause');
    click(q(second, '[data-testid=line-play]'));
    expect(get(playback)).toEqual({ currentTime: 5, paused: true });
  });
});

describe('the device dialog from "Devices"', () => {
  it('says when there is no device, and Cancel returns the chart to ready', async () => {
    platform.getAvailableDevicesMap = async () => ({});
    const root = page();
    assistantSend({ type: 'SELECT_DEVICE' });
    await until('selectFile.selectingDevice');
    expect(q(root, '[data-testid=no-devices]')!.textContent).toBe('No recording devices found');
    expect(q(root, '[data-testid=device-dialog] select')).toBeNull();
    click(q(root, '[data-testid=device-done]'));
    expect(is('selectFile.selectingDevice')).toBe(true);
    click(q(root, '[data-testid=device-cancel]'));
    await settle();
    expect(is('selectFile.ready')).toBe(true);
    expect(q(root, '[data-testid=device-dialog]')).toBeNull();
  });
});

describe('the short list', () => {
  const hostile = '<img src=x onerror="window.hacked = 1">';
  it.each([
    [['a', 'b'], 'numberedList', ['1. a', '2. b'], false],
    [['a', 'b', 'c'], 'bulletList', ['• a', '• b', '• c'], true],
    [['a', 'b', 'c', 'd', 'e'], 'numberedList', ['1. a', '2. b', '3. c'], true],
    [[hostile], 'other', [hostile], false],
  ])('%j as %s shows %j, an ellipsis: %s', (list, displayAs, shown, ellipsis) => {
    const root = render(NumberedList, { list, displayAs, listLabel: 'Attendees' });
    const items = Array.from(root.querySelectorAll('li')).map((li) =>
      Array.from(li.children)
        .map((c) => c.textContent)
        .filter(Boolean)
        .join(' '),
    );
    expect(items).toEqual(shown);
    expect(root.textContent!.includes('…')).toBe(ellipsis);
    expect(root.querySelector('ol')!.getAttribute('aria-label')).toBe('Attendees');
    expect(root.querySelectorAll('li img')).toHaveLength(0);
  });
});
