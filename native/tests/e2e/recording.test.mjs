// A recording from the real page: the adapter lists the private PulseAudio's
// devices, records while sound plays into system audio and the microphone,
// converts the live side files and transcribes them while recording, and the
// stop leaves an MP3 as long as the recording.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

import { installTestModel, ROOT, useApp, writeTone } from './harness.mjs';
import { bundlePage, inRoadPage } from './page_bundle.mjs';

const SPEECH = join(ROOT, 'build/_deps/whisper-src/cpp/whisper.cpp/bindings/go/samples/jfk.wav');
const RECORD_MS = 6000;

let page;
let environment;
let voice;

before(async () => {
  page = await bundlePage(join(import.meta.dirname, 'tools/road_page.ts'), 'Road');
});

const fixture = useApp({
  pulse: true,
  prepare(env) {
    environment = env;
    installTestModel(env, '2.5', [' Road', ' test']);
    voice = join(env.home, 'voice.wav');
    writeTone(voice, { frequency: 220, seconds: 20, output: ['-ac', '1'] });
  },
});

test('the page lists the devices, records, transcribes while recording, and stops into an MP3 of the same length', async (t) => {
  const system = environment.pulse.play(SPEECH, { sink: environment.pulse.sinks.system });
  const microphone = environment.pulse.play(voice, { sink: environment.pulse.sinks.microphone });
  try {
    const r = await inRoadPage(
      fixture.app,
      page,
      `
      const [recordMs] = args;
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const devices = await lib.getAvailableDevicesMap();
      const device = Object.keys(devices)[0];
      const file = await Road.MediaFile.create((await Road.getRecordingsDir()) + 'new-' + Date.now() + '.mp3');
      const reports = [];
      const exits = [];
      const onProgress = (info) => reports.push({ ...info, at: performance.now() });
      const recorder = await Road.startRecording(file, 'seconds', device, onProgress, (e) => exits.push(e));
      const spawned = performance.now();
      // Three seconds recorded, by the recorder's own progress.
      const seconds = (time) => time.split(':').reduce((total, part) => total * 60 + Number(part), 0);
      while (!reports.some((r) => seconds(r.time) >= 3) && performance.now() - spawned < 20000) await sleep(50);
      // Capture began when the first report's time was zero: the recorder's
      // start-up before it (slow on a busy machine) is no part of the recording.
      const started = reports.length ? reports[0].at - seconds(reports[0].time) * 1000 : spawned;
      // A transcription pass while the recorder still writes.
      await Road.create16bitWav(file);
      const pass = await Road.invoke('transcribe', { wavPath: file.transformedPath, start: 0, prompt: 'Glossary: Zarnel' });
      // The rest of the recording's length: a duration, not a wait for a condition.
      await sleep(recordMs - (performance.now() - started));
      const recorded = (performance.now() - started) / 1000;
      const stopped = await Road.stopRecording(recorder, file);
      const duration = await lib.getDuration(file);
      done({ devices, device, path: file.path, reports, exits, pass, recorded, stopped, duration, exit: recorder.exitStatus });
    `,
      [RECORD_MS],
    );
    assert.equal(r.error, undefined, r.error);
    assert.deepEqual(r.devices, { [environment.pulse.microphone]: 0 });
    assert.equal(r.stopped, true);
    assert.deepEqual(r.exit, { code: 0, signal: null });
    assert.deepEqual(r.exits, [], 'a recorder stopped by the page is no early end');

    assert.ok(r.reports.length >= 4, JSON.stringify(r.reports));
    for (const report of r.reports) {
      assert.match(report.time, /^\d\d:\d\d:\d\d\.\d{2,3}$/);
      assert.ok(report.size_kb >= 0 && report.bitrate_kbs > 0, JSON.stringify(report));
    }

    assert.equal(r.pass.message, 'Done');
    assert.ok(r.pass.transcriptions.length >= 1, JSON.stringify(r.pass));
    assert.match(r.pass.transcriptions[0], /^\[\d+ - \d+\]: +Road test$/);

    t.diagnostic(`recorded ${r.recorded.toFixed(3)} s, MP3 ${r.duration} s, ${r.reports.length} reports`);
    assert.ok(Math.abs(r.duration - r.recorded) < 0.3, `MP3 ${r.duration} s for a ${r.recorded} s recording`);
    const probed = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', r.path]).toString(),
    ).streams[0];
    assert.deepEqual([probed.codec_name, probed.channels], ['mp3', 2]);
  } finally {
    system.stop();
    microphone.stop();
  }
});
