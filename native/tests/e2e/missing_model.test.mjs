// A recording in the real app with no speech model anywhere: the user hears
// of it once per recording (not once per transcription pass), in a line whose
// toast says what to do whole, followed in the log by the folders it goes in,
// and the transcript pane says transcription is unavailable instead of
// inviting another recording.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { closeMeeting, poll, useApp } from './harness.mjs';

const MESSAGE = 'failed to open model: no usable ggml-base.en.bin. Run scripts/fetch-model.sh to get it.';

let resources;
const fixture = useApp({
  pulse: true,
  prepare(env) {
    // An empty resource folder: nothing beside the executable can stand in.
    resources = join(env.home, 'resources-root');
    mkdirSync(resources);
    env.env.OSTREL_RESOURCE_DIR = resources;
  },
});

const count = (text, part) => text.split(part).length - 1;
const toasts = (app) =>
  app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText.trim())");
const passes = (app) => count(app.logs.join(''), 'Model path: ');
const messages = (app) =>
  app.logs
    .join('')
    .split('\n')
    .filter((l) => l.includes(MESSAGE));

/** Starts an instant meeting and records until the stop button works; the first one asks for the device. */
async function startRecording(app, microphone, { first }) {
  await app.chooseMenuItem('[data-testid=new-item-menu]', 'Instant Meeting');
  await app.waitFor("return document.querySelector('[data-testid=new-meeting-popover]')");
  await app.clickText('[data-testid=new-meeting-popover] button', 'Start');
  if (first) {
    await app.waitFor("return document.querySelector('[data-testid=device-dialog] select')", { timeout: 15000 });
    await app.selectOption('[data-testid=device-dialog] select', microphone);
    await app.click('[data-testid=device-done]');
    await app.waitFor("return !document.querySelector('[data-testid=device-dialog]')");
  }
  await app.waitFor("return document.querySelector('[data-testid=stop-button]')?.disabled === false", {
    timeout: 15000,
  });
}

/** Stops into the MP3 (the player shows it) and closes the meeting window. */
async function stopRecording(app) {
  await app.click('[data-testid=stop-button]');
  await app.waitFor("return document.querySelector('[data-testid=audio-player] audio')", { timeout: 60000 });
  // Until the chart has left the meeting: a new one started before is not taken.
  await closeMeeting(app);
}

test('without a model: one message per recording, and the pane says what to do', async () => {
  const { app, environment } = fixture;
  const userFolder = join(environment.appDirs.data, 'models');
  // Signed out: recording needs no account.
  await app.waitFor("return document.querySelector('[data-testid=new-item-menu]')", { timeout: 15000 });

  await startRecording(app, environment.pulse.microphone, { first: true });
  // The first pass's line, as its toast shows it: whole, what to do included.
  const shown = await poll(
    () => toasts(app),
    (t) => t.some((m) => m.startsWith('failed to open model')),
    { timeout: 60000 },
  );
  assert.ok(shown.includes(MESSAGE), JSON.stringify(shown));
  await app.screenshot('toast-missing-model');
  // Several passes of the same recording, each answered "failed to open model".
  const seen = await poll(
    () => passes(app),
    (n) => n >= 3,
    { timeout: 60000 },
  );
  assert.ok(seen >= 3, `only ${seen} transcription passes`);
  await app.waitFor(
    "return document.querySelector('[data-testid=meeting-window]')?.innerText.includes('Transcription unavailable')",
    { timeout: 10000 },
  );
  const pane = await app.text('[data-testid=meeting-window] [data-testid=empty-state]');
  assert.match(pane, /Transcription unavailable/);
  assert.ok(pane.includes('ggml-base.en.bin') && pane.includes(userFolder), pane);
  assert.ok(pane.includes(join(resources, 'resources', 'models')), pane);
  assert.doesNotMatch(pane, /Get started by recording/);
  assert.equal(
    await app.execute("return !!document.querySelector('[data-testid=empty-state] [data-testid=record-button]')"),
    false,
  );
  await app.screenshot('missing-model-recording');

  const first = messages(app);
  assert.equal(first.length, 1, first.join('\n'));
  assert.match(first[0], /ERROR /);
  // The folders follow in the log, on a warning line of their own.
  const hint = app.logs
    .join('')
    .split('\n')
    .filter((l) => /WARN .*Ostrel needs the speech model ggml-base\.en\.bin in /.test(l));
  assert.equal(hint.length, 1, hint.join('\n'));
  assert.ok(hint[0].includes(userFolder), hint[0]);
  await stopRecording(app);

  // The next recording says it once more, once.
  const before = passes(app);
  await startRecording(app, environment.pulse.microphone, { first: false });
  await poll(
    () => passes(app),
    (n) => n >= before + 3,
    { timeout: 60000 },
  );
  assert.equal(messages(app).length, 2, messages(app).join('\n'));
  await stopRecording(app);
});
