// The companion-program adapter in the real page with the real shell and
// Debian's ffmpeg and ffprobe: side files mixed into an MP3 and converted for
// recognition, durations measured, and the failures a user can meet.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { useApp } from './harness.mjs';
import { bundlePage, inRoadPage } from './page_bundle.mjs';

let page;
let recordings;
const NAME = 'new-1700000000000.mp3';

before(async () => {
  page = await bundlePage(join(import.meta.dirname, 'tools/road_page.ts'), 'Road');
});

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args]);

const fixture = useApp({
  prepare(environment) {
    recordings = join(environment.appDirs.cache, 'recordings');
    const r = join(recordings, NAME);
    mkdirSync(`${r}.qma`, { recursive: true });
    mkdirSync(`${r}.temp`, { recursive: true });
    // What the recorder leaves: 2.5 s of system audio (stereo) and 2 s of microphone (mono).
    const sine = (f, seconds) => ['-f', 'lavfi', '-i', `sine=frequency=${f}:duration=${seconds}:sample_rate=48000`];
    ffmpeg(...sine(440, 2.5), '-ac', '2', '-c:a', 'aac', '-movflags', '+frag_keyframe+empty_moov', `${r}.qma/sys.m4a`);
    ffmpeg(...sine(660, 2), '-ac', '1', '-c:a', 'aac', '-movflags', '+frag_keyframe+empty_moov', `${r}.qma/mic.m4a`);
    ffmpeg(...sine(440, 2.5), '-ac', '2', '-c:a', 'pcm_s16le', `${r}.temp/sys.wav`);
    ffmpeg(...sine(660, 2), '-ac', '1', '-c:a', 'pcm_s16le', `${r}.temp/mic.wav`);
    // An imported recording: no side files.
    ffmpeg(...sine(330, 1), '-c:a', 'libmp3lame', join(recordings, 'imported.mp3'));
  },
});

// `file` opens a recording in the folder; `outcome` settles a promise into {value} or {failure}.
const inPage = (body, args = []) =>
  inRoadPage(
    fixture.app,
    page,
    `
      const file = (name) => Road.MediaFile.create(args[0] + '/' + name);
      const outcome = (p) => p.then((value) => ({ value }), (e) => ({ failure: String((e && e.message) || e) }));
      ${body}
  `,
    [recordings, ...args],
  );

const probe = (path) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', path]).toString());

test('side files become the 16 kHz WAV for recognition and the mixed MP3, whose duration the page reads', async () => {
  const r = await inPage(
    `
    const f = await file(args[1]);
    const wav = await outcome(Road.create16bitWav(f));
    const mp3 = await outcome(Road.createMP3(f));
    done({ wav, mp3, transformed: f.transformedPath, duration: await Road.getDuration(f) });
  `,
    [NAME],
  );
  assert.equal(r.error, undefined, r.error);
  assert.deepEqual(r.wav, { value: null });
  assert.deepEqual(r.mp3, { value: null });

  const wav = probe(r.transformed).streams[0];
  assert.deepEqual([wav.codec_name, wav.sample_rate, wav.channels], ['pcm_s16le', '16000', 1]);
  const mp3 = probe(join(recordings, NAME));
  assert.deepEqual([mp3.streams[0].codec_name, mp3.streams[0].channels], ['mp3', 2]);
  // The mix lasts as long as the longer side file.
  assert.ok(Math.abs(r.duration - 2.5) < 0.1, `duration ${r.duration}`);
  assert.ok(Math.abs(r.duration - Number(mp3.format.duration)) < 0.001);
});

test('an imported file has no side files: it is converted itself, only read; a missing file has no duration', async () => {
  const beside = () => readdirSync(recordings).filter((n) => n.startsWith('imported.mp3')).sort();
  const r = await inPage(
    `
    const f = await file('imported.mp3');
    const wav = await outcome(Road.create16bitWav(f));
    const gone = await file('missing.mp3');
    done({ wav, path: f.path, transformed: f.transformedPath, imported: await Road.getDuration(f), missing: String(await Road.getDuration(gone)) });
  `,
  );
  assert.equal(r.error, undefined, r.error);
  assert.deepEqual(r.wav, { value: null });
  const converted = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', r.transformed]).toString(),
  ).streams[0];
  assert.deepEqual([converted.sample_rate, converted.channels], ['16000', 1]);
  assert.deepEqual(beside(), ['imported.mp3'], 'nothing written beside the original');
  assert.ok(Math.abs(r.imported - 1) < 0.1, `duration ${r.imported}`);
  assert.equal(r.missing, 'NaN');
  assert.equal(existsSync(join(recordings, 'missing.mp3')), false);
});
