import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { MediaFile } from '../core/media-file';
import { UnavailableFileError } from '../core/unavailable-file';
import { createTranscriptStores, type TranscriptStores } from './transcripts-store';
import type { Transcript } from '../core/transcript';
import { FakeHandler } from '../../test/fake-handler';

const WAV = '/cache/16-bit-wav/';
const fileA = new MediaFile('/cache/recordings/a.mp3', WAV);
const fileB = new MediaFile('/cache/recordings/b.mp3', WAV);
const MODIFIED = new Date('2024-03-01T09:00:00Z');
const NOW = new Date('2024-05-01T10:00:00Z');

let handler: FakeHandler;
let s: TranscriptStores;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  handler = new FakeHandler();
  handler.getDuration = async () => 61.5;
  setHandler(handler);
  s = createTranscriptStores();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const record = (file: MediaFile) => get(s.transcripts).list.get(file.path)!;
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('records', () => {
  it('creates a record for a new file, then measures and dates it in the background', async () => {
    handler.modified.set(fileA.path, MODIFIED);
    s.transcripts.createFromFile(fileA, { uid: 'ev-1' } as never);
    expect(record(fileA)).toMatchObject({
      file: fileA,
      name: 'a',
      status: 'empty',
      rawOutput: [],
      editedOutput: [],
      fileExists: false,
      eventId: 'ev-1',
      meeting: { date: null, attendees: ['You'], recording: fileA.path, minutes: null },
    });
    expect(record(fileA).id).toMatch(/^[0-9a-f-]{36}$/);
    await settle();
    expect(record(fileA)).toMatchObject({ duration: 61.5, fileExists: true, meeting: { date: MODIFIED } });
  });

  it('keeps an existing record and its id, but still fills a missing meeting date', async () => {
    s.transcripts.createFromFile(fileA, null, 10);
    await settle();
    const { id } = record(fileA);
    record(fileA).meeting!.date = null;
    handler.modified.set(fileA.path, MODIFIED);
    s.transcripts.createFromFile(fileA, null, 99, 'ready');
    await settle();
    expect(record(fileA)).toMatchObject({ id, duration: 10, status: 'empty', fileExists: true, meeting: { date: MODIFIED } });
  });

  it('dates a file it cannot find now and marks it missing; a set date never changes', async () => {
    s.transcripts.createFromFile(fileA, null, 1);
    await settle();
    expect(record(fileA).meeting!.date).toEqual(NOW);
    expect(record(fileA).fileExists).toBe(false);
    handler.modified.set(fileA.path, MODIFIED);
    await s.transcripts.addMeeting(fileA);
    expect(record(fileA)).toMatchObject({ fileExists: true, meeting: { date: NOW } });
  });

  it.each([
    ['a probe without a number', async () => Number.NaN, `Could not get duration ${fileA.path}`],
    ['a failing probe', async () => Promise.reject(new Error('ffprobe: bad file')), `Could not measure ${fileA.path}: ffprobe: bad file`],
    [
      'a file brought in that was moved away: what to do, the path left to the platform\'s log',
      async () => Promise.reject(new UnavailableFileError(fileA.path, 'missing')),
      '"a.mp3" was moved or deleted: drop it again',
    ],
  ])('leaves the duration after %s, and logs it', async (_name, probe, logged) => {
    s.transcripts.createFromFile(fileA, null, 5);
    handler.getDuration = probe;
    await s.transcripts.calculateDuration(fileA);
    expect(record(fileA).duration).toBe(5);
    expect(vi.mocked(console.error).mock.calls.map((c) => c.join(' '))).toEqual([logged]);
  });

  it('changes nothing, and does not fail, for a file without a record', async () => {
    await s.transcripts.calculateDuration(fileB);
    await s.transcripts.addMeeting(fileB);
    s.transcripts.updateEdited(fileB, ['x']);
    s.transcripts.close(fileB);
    expect(get(s.transcripts).list.size).toBe(0);
    expect(s.transcripts.getTranscript(fileB)).toBeUndefined();
  });

  it('writing lines drops the parsed-line cache, so a changed line reaches the text', () => {
    s.transcripts.createFromFile(fileA, null, 1);
    s.transcripts.writeLines(fileA, ['[00:00:00.000 - 00:00:01.000] first'], undefined, 'transcribed');
    const t = record(fileA);
    expect(t.editedOutput).toEqual(t.rawOutput);
    expect(t.editedOutput).not.toBe(t.rawOutput);
    // The cache is filled by a reader, then a pass rewrites the same number of lines.
    t.output = [{ text: ' first' } as never];
    s.transcripts.writeLines(fileA, ['[00:00:00.000 - 00:00:01.000] corrected']);
    expect(record(fileA).output).toBeUndefined();
    expect(record(fileA).status).toBe('transcribed');
  });
});

describe('loading', () => {
  it('keeps the open transcript, started while the list loaded, as the record in memory', () => {
    s.transcripts.createFromFile(fileA, null, 0, 'transcribed');
    s.transcripts.setActive(fileA);
    const inMemory = record(fileA);
    const stored = (file: MediaFile, name: string): Transcript => ({ ...inMemory, id: name, file, name, rawOutput: [] });

    // The load read its rows before the meeting began: the meeting is not among them.
    s.transcripts.replaceList(new Map([[fileB.path, stored(fileB, 'b')]]));
    expect([...get(s.transcripts).list.keys()]).toEqual([fileB.path, fileA.path]);
    expect(record(fileA)).toBe(inMemory);
    expect(get(s.active)).toBe(inMemory);

    // Or after its first save: the stored copy does not replace it.
    s.transcripts.replaceList(new Map([[fileA.path, stored(fileA, 'old')]]));
    expect(record(fileA)).toBe(inMemory);

    // With nothing open the list is the one loaded.
    s.transcripts.clearActive();
    s.transcripts.replaceList(new Map([[fileB.path, stored(fileB, 'b')]]));
    expect([...get(s.transcripts).list.keys()]).toEqual([fileB.path]);
  });
});

describe('derived stores', () => {
  it('lists transcripts newest first, undated ones last, ties in list order', () => {
    const dated = (path: string, date: string | null): [string, Transcript] => [
      path,
      { file: new MediaFile(path, WAV), meeting: { date, attendees: [], recording: path, minutes: null } } as unknown as Transcript,
    ];
    s.transcripts.replaceList(
      new Map([
        dated('/r/undated', null),
        dated('/r/old', '2023-01-01T00:00:00.000Z'),
        dated('/r/tie-1', '2024-01-01T00:00:00.000Z'),
        dated('/r/tie-2', '2024-01-01T00:00:00.000Z'),
        dated('/r/bad', 'not a date'),
      ]),
    );
    expect(get(s.recordedTranscripts).map(([p]) => p)).toEqual(['/r/tie-1', '/r/tie-2', '/r/old', '/r/undated', '/r/bad']);
    const onlyOld = s.filterTranscripts((t) => t.file.path === '/r/old');
    expect(get(onlyOld).map(([p]) => p)).toEqual(['/r/old']);
  });

  it('is an empty record without an open transcript or for a path not in the list', () => {
    expect(get(s.active)).toEqual({});
    s.transcripts.setActive(fileB);
    expect(get(s.active)).toEqual({});
    s.transcripts.createFromFile(fileB, null, 1);
    expect(get(s.active)).toBe(record(fileB));
    s.transcripts.clearActive();
    expect(get(s.active)).toEqual({});
  });

  it('rewinds playback when another transcript opens, not when the open one changes', () => {
    const seen: unknown[] = [];
    s.active.subscribe((a) => seen.push(a));
    s.transcripts.createFromFile(fileA, null, 1);
    s.transcripts.createFromFile(fileB, null, 1);
    s.transcripts.setActive(fileA);
    s.playback.set({ currentTime: 42, paused: false });
    s.transcripts.updateEdited(fileA, ['edited while listening']);
    s.transcripts.updateEdited(fileB, ['another one']);
    expect(get(s.playback)).toEqual({ currentTime: 42, paused: false });
    s.transcripts.setActive(fileB);
    expect(get(s.playback)).toEqual({ currentTime: 0, paused: false });
    expect(seen.length).toBeGreaterThan(4);
  });
});

describe('autosave', () => {
  const savedPaths = () => handler.saved.map((list) => list.map((t) => t.file.originalPath));

  async function loadedWith(...files: MediaFile[]) {
    for (const f of files) s.transcripts.createFromFile(f, null, 1);
    await settle();
    s.transcriptsView.update((v) => ({ ...v, loaded: true }));
    await s.transcripts.flush();
    handler.saved.length = 0;
  }

  it('saves nothing before the list was loaded', async () => {
    s.transcripts.createFromFile(fileA, null, 1);
    s.transcripts.setActive(fileA);
    await vi.advanceTimersByTimeAsync(5000);
    expect(handler.saved).toEqual([]);
  });

  it('saves every changed transcript 1.5 s after the last change, the open one and the others', async () => {
    await loadedWith(fileA, fileB);
    s.transcripts.setActive(fileA);
    await settle();
    s.transcripts.updateEdited(fileA, ['one']);
    await vi.advanceTimersByTimeAsync(1000);
    s.transcripts.updateTranscript(fileB, (t) => (t.duration = 120));
    await vi.advanceTimersByTimeAsync(1499);
    expect(handler.saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(savedPaths()).toEqual([[fileA.path, fileB.path]]);
    expect(handler.saved[0][1].duration).toBe(120);
    expect(console.log).toHaveBeenCalledWith('Active transcript changed');
    await vi.advanceTimersByTimeAsync(5000);
    expect(handler.saved).toHaveLength(1);
  });

  it('saves the last change at once when the transcript is closed within 1.5 s', async () => {
    await loadedWith(fileA);
    s.transcripts.setActive(fileA);
    s.transcripts.updateEdited(fileA, ['last words']);
    s.transcripts.close(fileA);
    s.transcripts.clearActive();
    await settle();
    expect(handler.saved).toHaveLength(1);
    expect(handler.saved[0][0].editedOutput).toEqual(['last words']);
  });

  it('saves the previous transcript when another opens, and pending changes on flush', async () => {
    await loadedWith(fileA, fileB);
    s.transcripts.setActive(fileA);
    s.transcripts.updateEdited(fileA, ['x']);
    s.transcripts.setActive(fileB);
    await settle();
    expect(savedPaths()).toEqual([[fileA.path]]);
    s.transcripts.updateEdited(fileB, ['y']);
    await s.transcripts.flush();
    expect(savedPaths()).toEqual([[fileA.path], [fileB.path]]);
  });

  it('counts whole-value writes as changes of every record', async () => {
    await loadedWith(fileA, fileB);
    s.transcripts.update((v) => v);
    await s.transcripts.flush();
    expect(savedPaths()).toEqual([[fileA.path, fileB.path]]);
  });

  it('a discarded record is never written again, and the discard waits for the save under way', async () => {
    await loadedWith(fileA, fileB);
    s.transcripts.setActive(fileA);
    s.transcripts.updateEdited(fileA, ['unsaved']);
    let release!: () => void;
    handler.saveTranscriptsLocal = async (list) => {
      handler.saved.push(JSON.parse(JSON.stringify(list)));
      await new Promise<void>((r) => (release = r));
    };
    // Closing the window saves the open transcript at once; the delete comes while that save runs.
    s.transcripts.clearActive();
    await settle();
    expect(savedPaths()).toEqual([[fileA.path]]);
    s.transcripts.updateEdited(fileA, ['changed while saving']);
    let discarded: Transcript | undefined | null = null;
    void s.transcripts.discard(fileA).then((t) => (discarded = t));
    await settle();
    expect(discarded).toBeNull();
    release();
    await settle();
    expect(discarded).toMatchObject({ file: fileA, editedOutput: ['changed while saving'] });
    expect(get(s.transcripts).list.has(fileA.path)).toBe(false);

    handler.saveTranscriptsLocal = async (list) => void handler.saved.push(JSON.parse(JSON.stringify(list)));
    s.transcripts.updateTranscript(fileA, (t) => (t.name = 'late'));
    s.transcripts.updateEdited(fileB, ['b']);
    await s.transcripts.flush();
    await vi.advanceTimersByTimeAsync(5000);
    expect(savedPaths()).toEqual([[fileA.path], [fileB.path]]);
    expect(await s.transcripts.discard(fileA)).toBeUndefined();
  });

  it('logs a failed save and does not retry it', async () => {
    await loadedWith(fileA);
    handler.saveFailure = new Error('Could not add doc');
    s.transcripts.updateEdited(fileA, ['x']);
    await s.transcripts.flush();
    await s.transcripts.flush();
    expect(handler.saved).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith('Could not save transcripts:', 'Could not add doc');
  });
});
