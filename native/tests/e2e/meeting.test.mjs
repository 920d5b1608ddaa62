// One meeting in the real page, driven through the meeting chart as the views
// drive it: the private microphone chosen, a new recording with rolling
// transcription passes while sound plays, the stop into an MP3, minutes
// streamed from the chat fake, the autosave into mydata.db and the index,
// and the search that finds the meeting by a word of its minutes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { installTestModel, ROOT, useApp } from './harness.mjs';
import { bundlePage } from './page_bundle.mjs';

const SPEECH = join(ROOT, 'build/_deps/whisper-src/cpp/whisper.cpp/bindings/go/samples/jfk.wav');
const KEY = 'sk-e2e-meeting';
const WORD = 'Quokka';

let page;
let fake;
let environment;

before(async () => {
  page = await bundlePage(join(import.meta.dirname, 'tools/meeting_page.ts'), 'Meeting');
});
after(async () => {
  await fake?.close();
});

const fixture = useApp({
  pulse: true,
  async prepare(env) {
    environment = env;
    // Takes any key: the minutes' way through the shell is the summarizer test's.
    fake = await startChatFake();
    env.env.OSTREL_CHAT_BASE_URL = fake.baseUrl;
    installTestModel(env, '2.5', [' Meeting', ' words']);
  },
});

/** Runs `body` in the page, where `M` is the meeting bundle and `log` the page's record of what happened. */
const inPage = (body, args = []) =>
  fixture.app.executeAsync(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const M = window.meetingBundle;
    const log = window.meetingLog;
    (async () => { ${body} })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
    args,
  );

const waitForState = (path, timeout) =>
  fixture.app.waitFor(`return window.meetingLog.state().matches(arguments[0])`, { args: [path], timeout });

test('a meeting from the new recording to minutes found by the search', async (t) => {
  const { app } = fixture;
  // The bundle stays in the page for the whole test: one chart, one store.
  const installed = await app.executeAsync(
    page +
      `
    const done = arguments[arguments.length - 1];
    (async () => {
      const lib = new Meeting.NativeLib();
      await lib.initialize();
      const passes = [];
      const transcribe = lib.transcribe.bind(lib);
      lib.transcribe = async (a) => {
        try {
          const answer = await transcribe(a);
          passes.push({ start: a.start, lines: answer.transcriptions.length });
          return answer;
        } catch (e) {
          passes.push({ start: a.start, error: String(e && e.message || e) });
          throw e;
        }
      };
      Meeting.setHandler(lib);
      await lib.loadFromDB();
      // The key goes to the shell, which sends it; it holds it for the run where no keyring takes it.
      await lib.setSecret('api-key', arguments[0]).catch(() => {});
      Meeting.config.update((c) => ({ ...c, apiKey: arguments[0], gptModel: 'gpt-3.5-turbo' }));
      const minutes = [];
      Meeting.transcripts.subscribe((v) => {
        for (const tr of v.list.values()) {
          const m = tr.meeting && tr.meeting.minutes;
          const seen = m ? JSON.stringify(m) : null;
          if (seen !== minutes[minutes.length - 1]) minutes.push(seen);
        }
      });
      let current;
      Meeting.assistantState.subscribe((s) => (current = s));
      window.meetingBundle = Meeting;
      window.meetingLog = { passes, minutes, state: () => current };
      done(true);
    })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
    [KEY],
  );
  assert.equal(installed, true, JSON.stringify(installed));

  // The device dialog of the list view: the private microphone.
  await inPage(`M.assistantSend({ type: 'SELECT_DEVICE' }); done(null);`);
  await waitForState('selectFile.selectingDevice', 10000);
  await inPage(`M.assistantSend({ type: 'DEVICE_SELECTED', deviceName: args[0] }); done(null);`, [
    environment.pulse.microphone,
  ]);

  const system = environment.pulse.play(SPEECH, { sink: environment.pulse.sinks.system });
  const microphone = environment.pulse.play(SPEECH, { sink: environment.pulse.sinks.microphone });
  let file;
  try {
    await inPage(`await M.startNewRecording(); done(null);`);
    await waitForState('assistant.recorder.recording', 15000);
    // Rolling passes while the recorder writes.
    await app.waitFor(`return window.meetingLog.passes.filter((p) => p.lines > 0).length >= 2`, { timeout: 60000 });
    await inPage(`M.stopRecordingAction(); done(null);`);
    await waitForState('assistant.recorder.complete', 60000);
    file = await inPage(`
      const { context } = log.state();
      const t = M.transcripts.getTranscript(context.file);
      done({ path: context.file.path, name: context.file.name, duration: t.duration, status: t.status, raw: t.rawOutput, eventId: t.eventId, event: context.calendarEvent });
    `);
  } finally {
    system.stop();
    microphone.stop();
  }
  assert.equal(file.error, undefined, file.error);
  const passes = await inPage(`done(log.passes);`);
  t.diagnostic(`passes: ${JSON.stringify(passes)}`);
  assert.ok(passes.filter((p) => p.lines > 0).length >= 2);
  assert.deepEqual(
    passes.map((p) => p.start),
    passes.map(() => 0),
    'every window starts at 0 under 30 s',
  );
  assert.match(file.name, /^new-\d+$/);
  assert.equal(file.status, 'transcribed');
  assert.equal(file.eventId, file.event.uid);
  assert.equal(file.event.description, 'New Event');
  assert.ok(file.raw.length >= 1);
  for (const line of file.raw) assert.match(line, /^\[\d\d:\d\d:\d\d\.\d{3} - \d\d:\d\d:\d\d\.\d{3}\] Meeting words$/);

  // The MP3 and its duration.
  assert.ok(existsSync(file.path), file.path);
  const probed = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file.path]).toString(),
  );
  assert.equal(probed.streams[0].codec_name, 'mp3');
  assert.ok(file.duration > 2, `duration ${file.duration}`);
  assert.ok(
    Math.abs(Number(probed.format.duration) - file.duration) < 0.1,
    `${probed.format.duration} against ${file.duration}`,
  );

  // Minutes streamed from the chat fake.
  const deltas = [
    '## Title\n',
    `${WORD} `,
    'planning\n',
    '## Summary\n',
    'The team ',
    'met and ',
    'spoke.\n',
    '## Action Items\n',
  ];
  deltas.push(...Array.from({ length: 10 }, (_, i) => `- task ${i + 1}\n`));
  // The stream holds after three action items until a copy with some of them has reached the store, however slow the machine.
  let release = () => {};
  const released = new Promise((resolve) => (release = resolve));
  fake.answer({ delayMs: 40, deltas, gate: { after: deltas.length - 7, until: released } });
  await inPage(`M.assistantSend({ type: 'START_SUMMARIZING', start: 0 }); done(null);`);
  try {
    await app.waitFor(
      `return window.meetingLog.minutes.some((m) => m !== null && JSON.parse(m).actionItems.length > 0)`,
      { timeout: 30000 },
    );
  } finally {
    release();
  }
  await waitForState('assistant.summarizer.complete', 30000);
  // The final copy reaches the store at the end of the updater's cool-down.
  await app.waitFor(
    `const last = window.meetingLog.minutes.at(-1); return !!last && JSON.parse(last).actionItems.length === 10`,
    {
      timeout: 5000,
    },
  );
  const minutes = await inPage(`done({ seen: log.minutes, context: log.state().context.summary });`);
  const seen = minutes.seen.filter((m) => m !== null).map((m) => JSON.parse(m));
  t.diagnostic(`minutes in the store: ${seen.map((m) => m.actionItems.length).join(', ')}`);
  assert.ok(seen.length >= 2, 'the minutes arrived in parts');
  assert.ok(
    seen.some((m) => m.actionItems.length > 0 && m.actionItems.length < 10),
    'a partial reached the store',
  );
  const final = {
    title: `${WORD} planning`,
    summary: ' The team met and spoke.',
    actionItems: Array.from({ length: 10 }, (_, i) => `task ${i + 1}`),
  };
  assert.deepEqual(seen.at(-1), { ...seen.at(-1), ...final });
  assert.deepEqual(minutes.context, { ...minutes.context, ...final });
  assert.equal(fake.requests.length, 1);
  assert.match(JSON.stringify(fake.requests[0].body.messages), /Meeting words/);

  // The autosave: the row in mydata.db and the search index.
  const dbPath = join(environment.appDirs.config, 'mydata.db');
  let row;
  for (let i = 0; i < 100 && !row; i++) {
    await new Promise((r) => setTimeout(r, 100));
    if (!existsSync(dbPath)) continue;
    const db = new Database(dbPath, { readonly: true, fileMustExist: true });
    try {
      row = db.prepare('SELECT * FROM transcript WHERE name = ?').get(file.name);
      if (row && !String(row.meeting).includes(WORD)) row = undefined;
    } catch {
      row = undefined;
    } finally {
      db.close();
    }
  }
  assert.ok(row, 'the meeting was saved with its minutes');
  assert.equal(JSON.parse(row.file).originalPath, file.path);
  assert.deepEqual(JSON.parse(row.rawOutput), file.raw);
  assert.equal(row.duration, file.duration);
  assert.equal(JSON.parse(row.meeting).minutes.title, `${WORD} planning`);

  const found = await fixture.call('search_transcripts', { queryStr: WORD.toLowerCase(), limit: 10 });
  assert.equal(found.ok, true, found.error);
  assert.deepEqual(
    found.value.map((hit) => hit.id),
    [[file.path]],
  );

  // Closing the meeting.
  await inPage(`M.assistantSend({ type: 'EXIT_ASSISTANT' }); done(null);`);
  await waitForState('selectFile.ready', 15000);
});
