// The live-capture road from the page: js2rs commands reach the capture
// worker, which records from the default ALSA device (a file device in the
// test's HOME, no sound card), sends spectrum events, and transcribes the
// capture into "finalTranscript" with a generated model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { installTestModel, toneMicrophone, useApp } from './harness.mjs';

let resources;
const fixture = useApp({
  prepare(environment) {
    resources = installTestModel(environment, '1.0', [' hello']);
    toneMicrophone(environment);
  },
});

test('CreateStream, Play, Transcribe from the page end in spectrum and finalTranscript events', async () => {
  const { app, call } = fixture;
  // The file device is not paced like a microphone, so spectra arrive far
  // faster than real time: keep the last one and a count, not the page's list.
  await app.execute(`
    window.__capture = { spectra: 0, lastSpectrum: null, transcripts: [] };
    const forward = window.__ostrelEmit;
    window.__ostrelEmit = (event, payload) => {
      if (event === 'spectrum') { window.__capture.spectra++; window.__capture.lastSpectrum = payload; return; }
      window.__capture.transcripts.push([event, payload]);
      forward?.(event, payload);
    };
  `);
  for (const message of ['CreateStream', 'Play']) {
    assert.deepEqual(await call('js2rs', { message }), { ok: true, value: null }, message);
  }
  // Unpaced, the device fills the buffer with far more than real time;
  // pausing keeps the pass short. Not a wait for a condition: the pause is
  // the capture's length, and every moment more is more to transcribe.
  await sleep(300);
  assert.deepEqual(await call('js2rs', { message: 'Pause' }), { ok: true, value: null });
  assert.deepEqual(await call('js2rs', { message: 'Transcribe' }), { ok: true, value: null });
  let seen = { spectra: 0, transcripts: [] };
  for (let i = 0; i < 300 && !seen.transcripts.some(([e]) => e === 'finalTranscript'); i++) {
    await sleep(100);
    seen = await app.execute('return window.__capture');
  }
  assert.ok(seen.spectra > 0, 'spectrum events reach the page');
  const [freq, magnitude] = seen.lastSpectrum[0];
  assert.equal(typeof freq, 'number');
  assert.equal(typeof magnitude, 'number');
  const final = seen.transcripts.find(([e]) => e === 'finalTranscript');
  assert.ok(final, JSON.stringify(seen.transcripts));
  // Every 30 s window of the capture decodes to the model's one word.
  assert.ok(final[1].length >= 1);
  for (const line of final[1]) assert.match(line, /^\[\d+ - \d+\]:  hello$/);
  // The capture file was written before the pass.
  assert.ok(existsSync(join(resources, 'resources', 'recorded.wav')));
  assert.deepEqual(await call('js2rs', { message: 'Clear' }), { ok: true, value: null });
});
