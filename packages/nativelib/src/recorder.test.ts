import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaFile, MissingCapturePermission, setHandler } from '@ostrel/sharedlib';
import { installFakeShell, type FakeChild, type FakeShell } from '../test/fake-shell';
import { NativeLib } from './native-lib';
import {
  create16bitWav,
  getAvailableDevicesMap,
  getDuration,
  parseRecordingLog,
  probeRecording,
  rebuildRecording,
  startRecording,
  stopRecording,
  waitForFile,
  type RecorderExit,
} from './recorder';

let shell: FakeShell;
let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
const logged = (spy: ReturnType<typeof vi.spyOn>): string[] =>
  spy.mock.calls.map((c: unknown[]) => c.map(String).join(' '));

const CACHE = '/home/me/.cache/com.palewick.ostrel';
const R = `${CACHE}/recordings/new-1700000000000.mp3`;
const file = () => new MediaFile(R, `${CACHE}/16-bit-wav/`);
/** What precedes every input of an ffmpeg command line. */
const IN = ['-format_whitelist', 'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac', '-protocol_whitelist', 'file', '-i'];

beforeEach(async () => {
  shell = installFakeShell();
  shell.cacheDir = CACHE;
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const lib = new NativeLib();
  await lib.initialize();
  setHandler(lib);
});
afterEach(() => {
  vi.useRealTimers();
  shell.uninstall();
  vi.restoreAllMocks();
});

describe('parseRecordingLog', () => {
  it.each([
    ['size=256kB time=00:00:01.50 bitrate=1398.1kbits/s', { size_kb: 256, time: '00:00:01.50', bitrate_kbs: 1398.1 }],
    ['size=12.5kB time=00:01:02.500 bitrate=192kbits/s\r', { size_kb: 12.5, time: '00:01:02.500', bitrate_kbs: 192 }],
    [
      'frame= size=1kB size=2kB time=01:00:00.00 time=02:00:00.00 bitrate=3kbits/s\n',
      { size_kb: 1, time: '01:00:00.00', bitrate_kbs: 3 },
    ],
  ])('reads %j', (line, report) => {
    expect(parseRecordingLog(line)).toEqual(report);
  });

  it.each([
    ['no bitrate', 'size=256kB time=00:00:01.50'],
    ['one fraction digit', 'size=256kB time=00:00:01.5 bitrate=1398.1kbits/s'],
    ['four fraction digits', 'size=256kB time=00:00:01.5000 bitrate=1398.1kbits/s'],
    ['first half of a split report', 'size=256kB time=00:00:0'],
    ['second half of a split report', '1.50 bitrate=1398.1kbits/s\n'],
    ['a blank after "="', 'size= 256kB time=00:00:01.50 bitrate=1398.1kbits/s'],
    ['bitrate not known', 'size=256kB time=00:00:01.50 bitrate=N/A'],
    ['another unit', 'size=256MB time=00:00:01.50 bitrate=1398.1kbits/s'],
    ['an empty piece', ''],
  ])('gives none for %s, and logs the piece', (_, line) => {
    expect(parseRecordingLog(line)).toBeNull();
    expect(log).toHaveBeenCalledWith('Failed to parse log line:', line);
  });
});

describe('getAvailableDevicesMap', () => {
  const devices = (stdout: string, code = 0) => {
    shell.programs.execute = (program, args) => {
      expect([program, args]).toEqual(['binaries/sondrel', ['devices']]);
      return { code, stdout };
    };
    return getAvailableDevicesMap();
  };

  it('maps the last "[" line, a repeated name keeping its later position, whatever the exit code', async () => {
    const out =
      '[{"localizedName":"old"}]\nwarming up\n[{"localizedName":"Mic"},{"localizedName":"USB"},{"localizedName":"Mic"}]\n';
    expect(await devices(out, 3)).toEqual({ Mic: 2, USB: 1 });
    expect(logged(log)).toContain('Sondrel devices data received: ' + out);
  });

  it('keeps positions when a record has no name', async () => {
    expect(await devices('[{"id":1},{"localizedName":"Mic"}]')).toEqual({ Mic: 1 });
    expect(await devices('[]')).toEqual({});
  });

  it.each([
    ['no "[" line', 'no devices here\n', 'Unable to parse device array'],
    ['an empty output', '', 'Unable to parse device array'],
    ['a list that is no list', ' [{"localizedName":"Mic"}]\n{"a":1}\n', 'Unable to parse device array'],
  ])('fails on %s', async (_, out, message) => {
    await expect(devices(out)).rejects.toThrow(message);
    expect(logged(errors)).toContain('Unable to parse device array from Sondrel');
  });

  it('fails with the reason of a recorder that failed, without a parse error line', async () => {
    shell.programs.execute = () => ({
      code: 1,
      stdout: '',
      stderr: 'sondrel: cannot connect to the sound server: Connection refused\n',
    });
    await expect(getAvailableDevicesMap()).rejects.toThrow(
      /^sondrel: cannot connect to the sound server: Connection refused$/,
    );
    expect(logged(errors)).toEqual([]);
  });

  it('fails with the parse error on broken JSON', async () => {
    await expect(devices('[{"localizedName": "Mic",\n')).rejects.toThrow(SyntaxError);
  });

  it('fails with the permission error when the recorder lacks it', async () => {
    await expect(devices('No screen capture permission\n[]\n')).rejects.toBeInstanceOf(MissingCapturePermission);
  });

  it('passes on a program the shell cannot run', async () => {
    await expect(getAvailableDevicesMap()).rejects.toThrow('program not found: binaries/sondrel');
  });
});

describe('startRecording', () => {
  function recordWith(drive: (child: FakeChild) => void) {
    shell.programs.spawn = drive;
    const reports: unknown[] = [];
    const exits: RecorderExit[] = [];
    const started = startRecording(
      file(),
      'seconds',
      'USB Mic',
      (r) => reports.push(r),
      (e) => exits.push(e),
    );
    return { started, reports, exits };
  }

  it('spawns the recorder on the file and device, and hands on reports from both streams', async () => {
    const { started, reports } = recordWith(() => {});
    const recorder = await started;
    const child = shell.children[0];
    expect([child.program, child.args]).toEqual(['binaries/sondrel', [R, 'USB Mic']]);
    child.stdout('size=1kB time=00:00:01.00 bitrate=8.0kbits/s\n');
    child.stderr('size=2kB time=00:00:02.00 bitrate=8.0kbits/s\r');
    child.stdout('opened device\n');
    child.stderr('buffer underrun\n');
    expect(reports).toEqual([
      { size_kb: 1, time: '00:00:01.00', bitrate_kbs: 8 },
      { size_kb: 2, time: '00:00:02.00', bitrate_kbs: 8 },
    ]);
    expect(logged(log)).toEqual(
      expect.arrayContaining(['Sondrel data received: opened device\n', 'Sondrel data received buffer underrun\n']),
    );
    expect(recorder.pid).toBe(child.pid);
  });

  it('holds output that arrives before the pid and delivers it in order', async () => {
    const { started, reports } = recordWith((child) => {
      child.stdout('size=1kB time=00:00:01.00 bitrate=8.0kbits/s\n');
      child.stdout('size=2kB time=00:00:02.00 bitrate=8.0kbits/s\n');
    });
    await started;
    expect(reports.map((r) => (r as { size_kb: number }).size_kb)).toEqual([1, 2]);
  });

  it('fails the start when the permission message comes before it completes', async () => {
    const { started } = recordWith((child) => child.stdout('No screen capture permission\n'));
    await expect(started).rejects.toBeInstanceOf(MissingCapturePermission);
  });

  it('fails the start with the shell error when nothing can be spawned', async () => {
    await expect(startRecording(file(), 'seconds', 'Mic', () => {})).rejects.toThrow('program not found');
  });

  it('tells onExit of an end before the stop, with its last line, also when it came with the start', async () => {
    const late = recordWith(() => {});
    await late.started;
    shell.children[0].stderr('size=1kB time=00:00:01.00 bitrate=8.0kbits/s\n');
    shell.children[0].stderr('pulse: connection to the server lost\n');
    shell.children[0].exit(1);
    expect(late.exits).toEqual([{ code: 1, signal: null, lastLine: 'pulse: connection to the server lost' }]);

    const early = recordWith((child) => {
      child.stderr('unknown device: USB Mic\n');
      child.exit(2);
    });
    const recorder = await early.started;
    expect(early.exits).toEqual([{ code: 2, signal: null, lastLine: 'unknown device: USB Mic' }]);
    expect(recorder.exitStatus).toEqual({ code: 2, signal: null });
  });
});

describe('stopping and mixing', () => {
  const sizes = (path: string, ...values: (number | null)[]) => shell.sizes.set(`${CACHE}/recordings/${path}`, values);
  const NAME = 'new-1700000000000.mp3';
  let order: string[];
  let ffmpeg: { program: string; args: string[] }[];

  beforeEach(() => {
    vi.useFakeTimers();
    order = [];
    ffmpeg = [];
    shell.programs.execute = (program, args) => {
      order.push('mix');
      ffmpeg.push({ program, args });
      return { code: 0 };
    };
    sizes(NAME + '.qma/sys.m4a', 10, 10);
    sizes(NAME + '.qma/mic.m4a', 5, 5);
  });

  async function running(onStdin?: (child: FakeChild) => void) {
    shell.programs.spawn = (child) => {
      child.onStdin = (buffer) => {
        order.push(`stdin ${JSON.stringify(buffer)}`);
        onStdin?.(child);
      };
    };
    const recorder = await startRecording(file(), 'seconds', 'Mic', () => {});
    return { recorder, child: shell.children.at(-1)! };
  }

  it('writes one newline, waits for the end, then mixes the side files with the exact command line', async () => {
    const { recorder, child } = await running();
    const stopped = stopRecording(recorder, file());
    await vi.advanceTimersByTimeAsync(2000);
    expect(order).toEqual(['stdin "\\n"']);
    order.push('exit');
    child.exit(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await stopped).toBe(true);
    expect(order).toEqual(['stdin "\\n"', 'exit', 'mix']);
    expect(ffmpeg).toEqual([
      {
        program: 'binaries/ffmpeg',
        args: [
          '-y',
          '-format_whitelist',
          'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac',
          '-protocol_whitelist',
          'file',
          '-i',
          R + '.qma/sys.m4a',
          '-format_whitelist',
          'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac',
          '-protocol_whitelist',
          'file',
          '-i',
          R + '.qma/mic.m4a',
          '-filter_complex',
          '[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest',
          '-c:a',
          'libmp3lame',
          '-b:a',
          '192k',
          R,
        ],
      },
    ]);
    expect(logged(log)).toEqual(
      expect.arrayContaining([`Stopped recording: ${child.pid}`, 'Transformed aac to mp3 ' + R]),
    );
  });

  it('mixes a recorder that already ended without writing to it', async () => {
    const { recorder, child } = await running();
    child.exit(1);
    const stopped = stopRecording(recorder, file());
    await vi.advanceTimersByTimeAsync(1000);
    expect(await stopped).toBe(true);
    expect(order).toEqual(['mix']);
  });

  it('still mixes when the write fails because the recorder is ending', async () => {
    const { recorder } = await running((child) => {
      setTimeout(() => child.exit(0), 100);
      throw 'Broken pipe (os error 32)';
    });
    const stopped = stopRecording(recorder, file());
    await vi.advanceTimersByTimeAsync(1000);
    expect(await stopped).toBe(true);
    expect(order).toEqual(['stdin "\\n"', 'mix']);
  });

  it.each([
    ['the recorder never ends', () => {}, 30_000, /did not end within 30 s/],
    [
      'a side file keeps growing',
      () => sizes(NAME + '.qma/mic.m4a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21),
      10_000,
      /File not ready: .*mic\.m4a/,
    ],
    [
      'ffmpeg fails',
      () => (shell.programs.execute = () => ({ code: 1, stderr: 'Invalid data found' })),
      0,
      /Could not transform file to mp3 .*new-1700000000000\.mp3/,
    ],
  ])('answers false, logged as an error, when %s', async (_, arrange, wait, reason) => {
    arrange();
    const { recorder } = await running((c) => {
      if (wait !== 30_000) setTimeout(() => c.exit(0), 10);
    });
    const stopped = stopRecording(recorder, file());
    await vi.advanceTimersByTimeAsync(wait + 1000);
    expect(await stopped).toBe(false);
    const failure = errors.mock.calls.find((c: unknown[]) => c[0] === 'Failed to stop recording:');
    expect(String(failure?.[1])).toMatch(reason);
    if (wait === 30_000) expect(order).not.toContain('mix');
  });

  it('logs ffmpeg standard error on failure', async () => {
    shell.programs.execute = () => ({ code: 1, stderr: 'Invalid data found' });
    await expect(create16bitWav(file())).rejects.toThrow('Could not transform file ' + R);
    expect(logged(errors)).toContain('Invalid data found');
  });
});

describe('waitForFile', () => {
  const PATH = `${CACHE}/recordings/x.mp3.qma/sys.m4a`;
  beforeEach(() => vi.useFakeTimers());

  it.each([
    ['the same size twice, even 0', [0, 0], 500],
    ['a missing first check', [null, 5, 5], 1000],
    ['a file missing in between (its size is kept)', [5, null, 5], 1000],
    ['growth that stops', [1, 2, 3, 3], 1500],
  ])('ends on %s', async (_, sizes, at) => {
    shell.sizes.set(PATH, [...sizes]);
    let done = false;
    const waited = waitForFile(PATH).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(at - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await waited;
    expect(done).toBe(true);
  });

  it.each([
    ['a file that never appears', [null]],
    ['a file that keeps growing', Array.from({ length: 25 }, (_, i) => i)],
  ])('fails after 20 checks for %s', async (_, sizes) => {
    shell.sizes.set(PATH, [...sizes]);
    const waited = waitForFile(PATH);
    const outcome = waited.then(
      () => 'ready',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(9999);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|stat')).toHaveLength(20);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('File not ready: ' + PATH);
  });
});

describe('create16bitWav', () => {
  const TO_WAV = ['-c:a', 'pcm_s16le', '-ar', '16000', '-ac', '1'];
  const WAV = (name: string) => `${CACHE}/16-bit-wav/${name}-tmp.wav`;

  it.each([
    [
      'a recording: its live WAV side files, mixed',
      R,
      [R + '.temp/sys.wav', R + '.temp/mic.wav'],
      [
        '-y',
        ...IN,
        R + '.temp/sys.wav',
        ...IN,
        R + '.temp/mic.wav',
        '-filter_complex',
        '[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]',
        '-map',
        '[out]',
        ...TO_WAV,
        WAV('new-1700000000000'),
      ],
    ],
    // Only read: nothing is asked for or written beside the user's file.
    [
      'an imported file: the file itself',
      '/home/me/Downloads/talk.mp3',
      [],
      [
        '-y',
        ...IN,
        '/home/me/Downloads/talk.mp3',
        ...TO_WAV,
        new MediaFile('/home/me/Downloads/talk.mp3', `${CACHE}/16-bit-wav/`).transformedPath,
      ],
    ],
    [
      'a recording that lost a side file: its MP3',
      R,
      [R + '.temp/sys.wav'],
      ['-y', ...IN, R, ...TO_WAV, WAV('new-1700000000000')],
    ],
  ])('converts %s into the WAV folder', async (_, path, onDisk, expected) => {
    for (const p of onDisk) shell.disk.add(p);
    const runs: string[][] = [];
    shell.programs.execute = (_, args) => (runs.push(args), { code: 0 });
    await create16bitWav(new MediaFile(path, `${CACHE}/16-bit-wav/`));
    expect(runs).toEqual([expected]);
    expect(logged(log)).toContain(`Transformed wav file to ${expected.at(-1)}`);
    const asked = shell.calls.filter((c) => c.cmd === 'plugin:fs|stat').map((c) => (c.args as { path: string }).path);
    expect(asked.every((p) => p.startsWith(`${CACHE}/recordings/`))).toBe(true);
  });

  it('fails with the recording named when ffmpeg fails, its error logged', async () => {
    shell.programs.execute = () => ({ code: 1, stderr: 'Invalid data found when processing input' });
    const imported = new MediaFile('/home/me/Music/talk.mp3', `${CACHE}/16-bit-wav/`);
    await expect(create16bitWav(imported)).rejects.toThrow(
      new Error('Could not transform file /home/me/Music/talk.mp3'),
    );
    expect(logged(errors)).toContain('Invalid data found when processing input');
  });
});

describe('rebuildRecording', () => {
  const TO_MP3 = ['-c:a', 'libmp3lame', '-b:a', '192k'];

  it.each([
    [
      'two sides, mixed as a stop mixes them',
      { kind: 'mix', sys: 'sysWav', mic: 'micM4a' } as const,
      [
        '-y',
        ...IN,
        R + '.temp/sys.wav',
        ...IN,
        R + '.qma/mic.m4a',
        '-filter_complex',
        '[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest',
        ...TO_MP3,
        R,
      ],
    ],
    [
      'one side, spread to stereo',
      { kind: 'single', track: 'micWav' } as const,
      ['-y', ...IN, R + '.temp/mic.wav', '-ac', '2', ...TO_MP3, R],
    ],
  ])('writes the MP3 from %s', async (_, source, expected) => {
    const runs: string[][] = [];
    shell.programs.execute = (_, args) => (runs.push(args), { code: 0 });
    await rebuildRecording(file(), source);
    expect(runs).toEqual([expected]);
    expect(logged(log)).toContain('Transformed aac to mp3 ' + R);
  });

  it('fails with the recording named when ffmpeg fails', async () => {
    shell.programs.execute = () => ({ code: 1, stderr: 'Invalid data found when processing input' });
    await expect(rebuildRecording(file(), { kind: 'single', track: 'sysM4a' })).rejects.toThrow(
      new Error('Could not transform file to mp3 ' + R),
    );
  });
});

describe('getDuration', () => {
  it.each([
    ['one piece', ['12.345000\n'], 12.345],
    ['pieces split mid-number', ['12.', '5\n'], 12.5],
    ['nothing printed', [], NaN],
    ['no number at the start', ['N/A\n'], NaN],
  ])('reads the number at the start of the output: %s', async (_, pieces, seconds) => {
    shell.programs.spawn = (child) => {
      expect([child.program, child.args]).toEqual([
        'binaries/ffprobe',
        [
          '-format_whitelist',
          'wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac',
          '-protocol_whitelist',
          'file',
          '-i',
          R,
          '-show_entries',
          'format=duration',
          '-of',
          'default=noprint_wrappers=1:nokey=1',
        ],
      ]);
      queueMicrotask(() => {
        for (const p of pieces) child.stdout(p);
        child.exit(pieces.length ? 0 : 1);
      });
    };
    expect(await getDuration(file())).toBe(seconds);
  });

  it('fails on an error event', async () => {
    shell.programs.spawn = (child) => {
      child.error('read failed');
      child.exit(null, 9);
    };
    await expect(getDuration(file())).rejects.toThrow('read failed');
  });
});

describe('probeRecording', () => {
  beforeEach(() => {
    shell.programs.spawn = (child) => {
      const path = child.args[child.args.indexOf('-i') + 1];
      queueMicrotask(() => {
        if (path === R + '.temp/sys.wav') child.stdout('8.1\n');
        child.exit(0);
      });
    };
  });

  it('measures what is there, null for what is not, NaN for what cannot be read', async () => {
    shell.disk.add(R + '.temp/sys.wav');
    shell.disk.add(R + '.qma/sys.m4a');
    expect(await probeRecording(file())).toEqual({
      mp3: null,
      tracks: { sysM4a: NaN, micM4a: null, sysWav: 8.1, micWav: null },
    });
  });

  // "Missing" lets a never-recorded meeting go; a failed look must not pass for it.
  it('rejects when a file could not be looked up', async () => {
    shell.statFailure = 'Permission denied (os error 13)';
    await expect(probeRecording(file())).rejects.toThrow(/^Could not look at .*: Permission denied \(os error 13\)$/);
  });
});
