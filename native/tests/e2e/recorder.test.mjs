// The recorder beside the real executable, run by the page through the
// shell's companion-program service against a private PulseAudio.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { poll, useApp, writeTone } from './harness.mjs';

const ID = 'com.palewick.ostrel';

describe('recorder through the companion-program service', () => {
  let environment;
  let recording;
  let tone;
  const fixture = useApp({
    pulse: true,
    prepare(env) {
      environment = env;
      const recordings = join(env.env.XDG_CACHE_HOME, ID, 'recordings');
      mkdirSync(recordings, { recursive: true });
      recording = join(recordings, `new-${Date.now()}.mp3`);
      tone = join(env.home, 'tone.wav');
      writeTone(tone, { seconds: 20, output: ['-ac', '2'] });
    },
  });
  const ok = async (cmd, args) => {
    const r = await fixture.call(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${r.error}`);
    return r.value;
  };

  test('binaries/sondrel devices lists the private microphone', async () => {
    const listed = await ok('plugin:shell|execute', { program: 'binaries/sondrel', args: ['devices'] });
    assert.equal(listed.code, 0, listed.stderr);
    const line = listed.stdout.split('\n').filter((l) => l.startsWith('[')).at(-1);
    assert.deepEqual(JSON.parse(line), [{ localizedName: environment.pulse.microphone }]);
  });

  test('a spawned recording reports progress and stops on a line written to its input', async () => {
    const { app } = fixture;
    await app.execute(`
      window.__child = [];
      const forward = window.__ostrelEmit;
      window.__ostrelEmit = (event, payload) => {
        if (event === 'shell://child') window.__child.push(payload);
        forward?.(event, payload);
      };`);
    const player = environment.pulse.play(tone);
    const pid = await ok('plugin:shell|spawn', { program: 'binaries/sondrel', args: [recording, environment.pulse.microphone] });
    const childEvents = async () => (await app.execute('return window.__child')).filter((e) => e.pid === pid);
    // Stopped once its progress reports two seconds recorded.
    const recorded = (e) => {
      const [, h, m, s] = /time=(\d\d):(\d\d):(\d\d\.\d+)/.exec(e.data) ?? [];
      return e.event === 'Stdout' && h !== undefined && Number(h) * 3600 + Number(m) * 60 + Number(s) >= 2;
    };
    await poll(childEvents, (seen) => seen.some(recorded) || seen.some((e) => e.event === 'Terminated'), { timeout: 20000 });
    await ok('plugin:shell|stdin_write', { pid, buffer: '\n' });
    const events = await poll(childEvents, (seen) => seen.some((e) => e.event === 'Terminated'));
    player.stop();
    const end = events.find((e) => e.event === 'Terminated');
    assert.ok(end, JSON.stringify(events));
    assert.equal(end.data.code, 0, JSON.stringify(events));
    const progress = events.filter((e) => e.event === 'Stdout');
    assert.ok(progress.length >= 1, JSON.stringify(events));
    for (const e of progress) assert.match(e.data, /^size=\d+kB time=\d\d:\d\d:\d\d\.\d\d bitrate=\d+\.\dkbits\/s\n$/);
    assert.deepEqual(events.filter((e) => e.event === 'Stderr'), []);
    for (const [side, channels] of [['.qma/sys.m4a', 2], ['.qma/mic.m4a', 1], ['.temp/sys.wav', 2], ['.temp/mic.wav', 1]]) {
      const probed = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=channels,sample_rate:format=duration',
        '-of', 'default=noprint_wrappers=1', recording + side]).toString();
      assert.match(probed, new RegExp(`sample_rate=48000\\nchannels=${channels}\\n`), side);
      assert.ok(Number(/duration=([\d.]+)/.exec(probed)[1]) > 1.5, `${side}: ${probed}`);
    }
  });
});
