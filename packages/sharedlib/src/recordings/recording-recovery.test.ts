import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { MediaFile } from '../core/media-file';
import { TRANSCRIPTION_STOPPED, unavailableFileLine } from '../core/unavailable-file';
import {
  cleanupLines,
  discardIfNeverRecorded,
  isUnrecordedNewMeeting,
  planRecovery,
  recoverRecordings,
  type RecordingProbe,
  type RecoveryDeps,
  type SideTrack,
} from './recording-recovery';
import { createTranscriptStores, transcripts, type TranscriptStores } from './transcripts-store';
import { FakeHandler } from '../../test/fake-handler';

const REC = '/cache/recordings/';
const WAV = '/cache/16-bit-wav/';

/** Seconds per file: a number, NaN (there but unreadable) or missing. */
const probe = (mp3: number | null, tracks: Partial<Record<SideTrack, number>> = {}): RecordingProbe => ({
  mp3,
  tracks: { sysM4a: null, micM4a: null, sysWav: null, micWav: null, ...tracks },
});
const killedAt8s = { sysM4a: 7.7, micM4a: 7.7, sysWav: 8.1, micWav: 8.1 };

describe('planRecovery', () => {
  it.each([
    [
      'killed while recording: both AAC tracks, as a stop mixes them',
      probe(null, killedAt8s),
      { kind: 'rebuild', source: { kind: 'mix', sys: 'sysM4a', mic: 'micM4a' }, seconds: 7.7, unreadable: [] },
    ],
    [
      'an AAC track cut mid-fragment: its WAV twin holds clearly more',
      probe(null, { ...killedAt8s, micM4a: 2 }),
      { kind: 'rebuild', source: { kind: 'mix', sys: 'sysM4a', mic: 'micWav' }, seconds: 8.1, unreadable: [] },
    ],
    [
      'an AAC track unreadable: its WAV twin, the bad one named',
      probe(null, { ...killedAt8s, sysM4a: NaN }),
      { kind: 'rebuild', source: { kind: 'mix', sys: 'sysWav', mic: 'micM4a' }, seconds: 8.1, unreadable: ['sysM4a'] },
    ],
    [
      'the system track missing altogether: the microphone alone',
      probe(null, { micM4a: 7.7, micWav: 8.1 }),
      { kind: 'rebuild', source: { kind: 'single', track: 'micM4a' }, seconds: 7.7, unreadable: [] },
    ],
    [
      'only a WAV left, the other side empty',
      probe(null, { sysWav: 5, micWav: 0 }),
      { kind: 'rebuild', source: { kind: 'single', track: 'sysWav' }, seconds: 5, unreadable: ['micWav'] },
    ],
    [
      'an MP3 cut off during the mix',
      probe(3.2, killedAt8s),
      { kind: 'rebuild', source: { kind: 'mix', sys: 'sysM4a', mic: 'micM4a' }, seconds: 7.7, unreadable: [] },
    ],
    [
      'an MP3 that cannot be read',
      probe(NaN, killedAt8s),
      { kind: 'rebuild', source: { kind: 'mix', sys: 'sysM4a', mic: 'micM4a' }, seconds: 7.7, unreadable: [] },
    ],
    ['an MP3 as long as its side files', probe(7.6, killedAt8s), { kind: 'whole' }],
    ['an MP3 whose side files are gone', probe(60), { kind: 'whole' }],
    [
      'side files with headers only',
      probe(null, { sysM4a: 0, micM4a: 0, sysWav: 0, micWav: 0 }),
      { kind: 'nothing', unreadable: ['sysM4a', 'micM4a', 'sysWav', 'micWav'] },
    ],
    ['nothing on disk', probe(null), { kind: 'nothing', unreadable: [] }],
  ])('%s', (_, given, plan) => {
    expect(planRecovery(given)).toEqual(plan);
  });
});

describe('recoverRecordings', () => {
  let s: TranscriptStores;
  let handler: FakeHandler;
  let disk: Map<string, RecordingProbe>;
  let steps: string[];
  let deps: RecoveryDeps;
  const warn = () => vi.mocked(console.warn).mock.calls.map((c) => c.join(' '));

  const add = (name: string, fields: Record<string, unknown> = {}, dir = REC) => {
    const file = new MediaFile(`${dir}${name}.mp3`, WAV);
    s.transcripts.createFromFile(file, null, 0, 'transcribed');
    s.transcripts.updateTranscript(file, (t) => Object.assign(t, fields));
    return file;
  };
  const record = (file: MediaFile) => get(s.transcripts).list.get(file.path);

  beforeEach(() => {
    handler = new FakeHandler();
    handler.getDuration = async (file) => disk.get(file.path)?.mp3 ?? NaN;
    setHandler(handler);
    s = createTranscriptStores();
    disk = new Map();
    steps = [];
    for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    deps = {
      transcripts: s.transcripts,
      recordingsDir: REC,
      probe: async (file) => disk.get(file.path) ?? probe(null),
      rebuild: async (file, source) => {
        steps.push(`rebuild ${file.name} ${JSON.stringify(source)}`);
        disk.set(file.path, { ...disk.get(file.path)!, mp3: 7.7 });
      },
      resume: async (file, from) => void steps.push(`resume ${file.name} from ${from}`),
      discard: async (file) => {
        steps.push(`discard ${file.name}`);
        s.transcripts.close(file);
      },
      isOpen: () => false,
    };
  });
  afterEach(() => vi.restoreAllMocks());

  it('rebuilds a killed recording, measures it and resumes its transcript after the stored lines', async () => {
    const killed = add('new-1', {
      status: 'error',
      rawOutput: ['[00:00:00.000 - 00:00:02.000] one', '[00:00:02.000 - 00:00:04.500] two'],
    });
    disk.set(killed.path, probe(null, killedAt8s));
    expect(await recoverRecordings(deps)).toEqual([killed.path]);
    expect(steps).toEqual(['rebuild new-1 {"kind":"mix","sys":"sysM4a","mic":"micM4a"}', 'resume new-1 from 2']);
    expect(record(killed)).toMatchObject({ duration: 7.7, fileExists: true, status: 'transcribed' });
  });

  it('leaves finished, open, imported and named recordings alone, and keeps files it cannot use', async () => {
    const finished = add('new-2', { duration: 30 });
    disk.set(finished.path, probe(null, killedAt8s));
    const open = add('new-3');
    disk.set(open.path, probe(null, killedAt8s));
    const imported = add('talk', {}, '/home/me/Downloads/');
    const named = add('new-4', { name: 'Board call' });
    const damaged = add('new-5');
    disk.set(damaged.path, probe(null, { sysM4a: NaN, micWav: 0 }));
    deps.isOpen = (file) => file.path === open.path;

    expect(await recoverRecordings(deps)).toEqual([]);
    expect(steps).toEqual([]);
    for (const file of [finished, open, imported, named, damaged]) expect(record(file)).toBeDefined();
    expect(warn()).toEqual([
      `Could not recover ${damaged.path}: its side files hold no audio; could not read system audio (AAC), microphone (WAV), left on disk`,
    ]);
  });

  it('says which track it could not read when it rebuilds from the other', async () => {
    const file = add('new-6');
    disk.set(file.path, probe(null, { micM4a: 7.7, sysWav: NaN }));
    await recoverRecordings(deps);
    expect(steps[0]).toBe('rebuild new-6 {"kind":"single","track":"micM4a"}');
    expect(warn()).toEqual([
      `Recovered ${file.path} (7.7 s) from microphone (AAC) only; could not read system audio (WAV), left on disk`,
    ]);
  });

  it('removes a new meeting that never recorded, and measures one whose mix was done', async () => {
    const empty = add('new-7');
    const mixed = add('new-8');
    disk.set(mixed.path, probe(9, killedAt8s));
    await recoverRecordings(deps);
    expect(steps).toEqual(['discard new-7']);
    expect(record(empty)).toBeUndefined();
    expect(record(mixed)).toMatchObject({ duration: 9 });
  });

  it('keeps a new meeting whose files could not be looked at', async () => {
    const unknown = add('new-11');
    const reason = `Could not look at ${unknown.path}.qma/sys.m4a: Permission denied (os error 13)`;
    deps.probe = async () => {
      throw new Error(reason);
    };
    expect(await recoverRecordings(deps)).toEqual([]);
    expect(steps).toEqual([]);
    expect(record(unknown)).toBeDefined();
    // The toast says what happened and what to do; the log has the path and the reason.
    expect(vi.mocked(console.error).mock.calls.map((c) => c.join(' '))).toEqual([
      'Could not read the files of "new-11" (all kept): check their permissions',
    ]);
    expect(warn()).toEqual([`Recovery of ${unknown.path} stopped: ${reason}`]);
  });

  it('reports a failed mix as an error and goes on with the next recording', async () => {
    const first = add('new-9');
    const second = add('new-10');
    disk.set(first.path, probe(null, killedAt8s));
    disk.set(second.path, probe(null, killedAt8s));
    const rebuild = deps.rebuild;
    deps.rebuild = async (file, source) => {
      if (file.path === first.path) throw new Error('Could not transform file to mp3 ' + file.path);
      await rebuild(file, source);
    };
    expect(await recoverRecordings(deps)).toEqual([second.path]);
    expect(vi.mocked(console.error).mock.calls.map((c) => c.join(' '))).toEqual([
      'Could not rebuild "new-9" (all kept); tried again at next start',
    ]);
    expect(warn()).toContain(`Recovery of ${first.path} stopped: Could not transform file to mp3 ${first.path}`);
    expect(record(first)?.duration).toBe(0);
  });
});

describe('isUnrecordedNewMeeting', () => {
  const file = new MediaFile(`${REC}new-1.mp3`, WAV);
  const meeting = (fields: Record<string, unknown> = {}) =>
    ({
      file,
      name: file.name,
      duration: 0,
      rawOutput: [],
      editedOutput: [],
      meeting: { minutes: null },
      ...fields,
    }) as never;
  it.each([
    ['nothing recorded, nothing named', meeting(), false, true],
    ['side files on disk', meeting(), true, false],
    ['named by the user', meeting({ name: 'Standup' }), false, false],
    ['with lines', meeting({ editedOutput: ['[00:00:00.000 - 00:00:01.000] hi'] }), false, false],
    ['with minutes', meeting({ meeting: { minutes: { title: 'x' } } }), false, false],
    ['with a duration', meeting({ duration: 3 }), false, false],
  ])('%s: %s', (_, t, onDisk, removed) => {
    expect(isUnrecordedNewMeeting(t, REC, onDisk)).toBe(removed);
  });
});

describe('discardIfNeverRecorded', () => {
  const denied = `Could not look at ${REC}new-3.mp3.temp/sys.wav: Permission denied (os error 13)`;
  afterEach(() => vi.restoreAllMocks());

  // Only a definite "nothing there" lets the meeting go, and then only its row.
  it.each([
    ['nothing on disk', 'new-1', async () => probe(null), true, []],
    ['side files on disk', 'new-2', async () => probe(null, { sysWav: 0.4 }), false, []],
    [
      'a look that failed',
      'new-3',
      async () => {
        throw new Error(denied);
      },
      false,
      ['Kept new meeting "new-3": its files could not be read; delete it if empty'],
    ],
  ])('%s', async (_, name, probeRecording, removed, errors) => {
    for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    const forgotten: [string, string | null][] = [];
    const deleteTranscriptLocal = vi.fn(async () => []);
    const handler = Object.assign(new FakeHandler(), {
      getRecordingsDir: async () => REC,
      probeRecording,
      deleteTranscriptLocal,
      forgetTranscriptLocal: async (f: MediaFile, id: string | null) => (forgotten.push([f.path, id]), []),
    });
    setHandler(handler);
    const file = new MediaFile(`${REC}${name}.mp3`, WAV);
    transcripts.createFromFile(file, null, 0, 'transcribed');
    const id = transcripts.getTranscript(file)!.id;

    expect(await discardIfNeverRecorded(file)).toBe(removed);
    expect(transcripts.getTranscript(file) === undefined).toBe(removed);
    expect(forgotten).toEqual(removed ? [[file.path, id]] : []);
    expect(deleteTranscriptLocal).not.toHaveBeenCalled();
    expect(vi.mocked(console.error).mock.calls.map((c) => c.join(' '))).toEqual(errors);
    if (errors.length > 0) {
      expect(vi.mocked(console.warn).mock.calls.map((c) => c.join(' '))).toEqual([
        `Could not look at the files of the new meeting ${file.path}: ${denied}`,
      ]);
    }
    transcripts.close(file);
  });
});

describe('clean-up and import messages', () => {
  // Each is an error line whose toast shows 100 characters: what happened,
  // what to do, and the name, cut first when it is long. The meeting chart
  // puts "Transcription stopped: " before a pass's failure.
  const lines: [string, (name: string) => string, RegExp][] = [
    ['recovery could not look', (n) => cleanupLines.recoveryFailed(n, 'look'), /all kept\): check their permissions$/],
    ['recovery could not rebuild', (n) => cleanupLines.recoveryFailed(n, 'rebuild'), /all kept\); tried again at next start$/],
    ['recovery could not finish', (n) => cleanupLines.recoveryFailed(n, 'finish'), /all kept\); tried again at next start$/],
    ['recovered, not transcribed', cleanupLines.transcriptionFailed, /: use "Redo transcription"$/],
    ['a new meeting kept', cleanupLines.newMeetingKept, /could not be read; delete it if empty$/],
    ['an import moved or deleted', (n) => TRANSCRIPTION_STOPPED + unavailableFileLine(n, 'missing'), /" was moved or deleted: drop it again$/],
    ['an import unreadable', (n) => TRANSCRIPTION_STOPPED + unavailableFileLine(n, 'unreadable'), /" cannot be read: check its permissions$/],
    ['an import no longer open', (n) => TRANSCRIPTION_STOPPED + unavailableFileLine(n, 'not-allowed'), /^Transcription stopped: Ostrel can no longer open ".*": drop it again$/],
  ];
  const long = 'Quarterly planning with finance, legal and the whole regional sales team'.repeat(3);
  it.each(lines)('%s: within 100 characters, saying what to do', (_, line, whatToDo) => {
    for (const name of ['new-1733900249225', 'Team sync.mp3', long]) {
      const text = line(name);
      expect(text.length, text).toBeLessThanOrEqual(100);
      expect(text).toMatch(whatToDo);
      if (name !== long) expect(text).toContain(`"${name}"`);
    }
    expect(line(long)).toContain('…"');
  });
});
