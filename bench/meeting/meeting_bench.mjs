#!/usr/bin/env node
// The meeting chart in the real page, against the same work done directly in
// the same page and run:
// - a rolling transcription pass on 1, 5 and 10 minute recordings, from the
//   progress report to the lines in the transcript store, beside the same
//   ffmpeg conversion plus a direct `transcribe` call on the same side files;
// - START_SUMMARIZING to the first non-empty minutes in the store, beside a
//   direct streamed request to the chat fake with the same answer and delta
//   timing, timed to the delta at which minutes first have content.
// The recorder is stood in for (the side files are made beforehand); ffmpeg,
// the shell, the speech library (generated test model) and the chat fake are
// the real ones the app uses in tests.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { startChatFake } from '../../tools/fakes/chat-service.mjs';
import { AppSession, installTestModel, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { bundlePage } from '../../native/tests/e2e/page_bundle.mjs';
import { installPage, pageRunner } from '../page_script.mjs';

const BUILD = resolve(process.argv[2] ?? join(ROOT, 'build'));
const SPEECH = join(BUILD, '_deps/whisper-src/cpp/whisper.cpp/bindings/go/samples/jfk.wav');
const LENGTHS = [60, 300, 600];
const REPEATS = 3;
const KEY = 'sk-bench';
const DELTA_MS = 25;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;

const environment = await startEnvironment();
// Takes any key: this run has no keyring for the shell to read one from.
const fake = await startChatFake();
environment.env.OSTREL_CHAT_BASE_URL = fake.baseUrl;
installTestModel(environment, '2.5', [' Bench', ' words']);

// Side files as the recorder leaves them while it records.
const recordings = join(environment.appDirs.cache, 'recordings');
for (const seconds of LENGTHS) {
  const r = join(recordings, `bench-${seconds}.mp3`);
  mkdirSync(`${r}.temp`, { recursive: true });
  const loop = ['-loglevel', 'error', '-y', '-stream_loop', '-1', '-i', SPEECH, '-t', String(seconds), '-ar', '48000'];
  execFileSync('ffmpeg', [...loop, '-ac', '2', `${r}.temp/sys.wav`]);
  execFileSync('ffmpeg', [...loop, '-ac', '1', `${r}.temp/mic.wav`]);
}

const page = await bundlePage(join(ROOT, 'native/tests/e2e/tools/meeting_page.ts'), 'Meeting');
const app = await AppSession.start(environment);
const run = pageRunner(app, 'Meeting', 'M');

try {
  await app.openApp();
  await installPage(
    app,
    page,
    'Meeting',
    `
    // The recorder's stand-in: the side files are already there.
    lib.startRecording = async () => ({ pid: -1 });
    lib.stopRecording = async () => true;
    // Times of the platform calls the chart's passes make.
    const calls = [];
    const timed = (name) => {
      const call = lib[name].bind(lib);
      lib[name] = async (...a) => {
        const t = performance.now();
        try { return await call(...a); } finally { calls.push({ name, ms: performance.now() - t }); }
      };
    };
    timed('create16bitWav');
    timed('transcribe');
    window.platformCalls = calls;
    Meeting.config.update((c) => ({ ...c, apiKey: args[0], gptModel: 'gpt-3.5-turbo' }));
  `,
    [KEY],
  );

  // ---- rolling passes ---------------------------------------------------------
  for (const seconds of LENGTHS) {
    const chart = [];
    const direct = [];
    const inside = [];
    for (let i = 0; i < REPEATS; i++) {
      const timed = await run(
        `
        const [seconds, first] = args;
        const path = (await M.lib.getRecordingsDir()) + 'bench-' + seconds + '.mp3';
        const state = () => M.assistantService.getSnapshot();
        const until = (test) => new Promise((resolve) => {
          if (test()) return resolve();
          const stop = M.transcripts.subscribe(() => { if (test()) { queueMicrotask(() => stop()); resolve(); } });
        });
        const untilState = (path) => new Promise((resolve) => {
          const check = () => state().matches(path);
          if (check()) return resolve();
          const sub = M.assistantService.subscribe(() => { if (check()) { sub.unsubscribe(); resolve(); } });
        });
        let file;
        if (first) {
          file = await M.MediaFile.create(path);
          M.transcripts.createFromFile(file, null, 0, 'transcribed');
          M.assistantSend({ type: 'LOAD_MEDIA', file });
          M.assistantSend({ type: 'DEVICE_SELECTED', deviceName: 'Bench' });
          M.assistantSend({ type: 'START_RECORDING' });
          await untilState('assistant.recorder.recording');
          // The first report of a meeting sets the progress mark, a few seconds in as usual,
          // so every later window starts at 0 and covers the whole recording.
          const warm = M.transcripts.getTranscript(file).rawOutput;
          M.recordingCallback({ size_kb: 1, time: '00:00:02.00', bitrate_kbs: 1 });
          await until(() => M.transcripts.getTranscript(file).rawOutput !== warm);
          await untilState('assistant.transcriber.complete');
        } else {
          file = state().context.file;
          await untilState('assistant.transcriber.complete');
        }
        const entry = () => M.transcripts.getTranscript(file);
        const before = entry().rawOutput;
        const h = String(Math.floor(seconds / 3600)).padStart(2, '0');
        const m = String(Math.floor(seconds / 60) % 60).padStart(2, '0');
        const s = String(seconds % 60).padStart(2, '0');
        window.platformCalls.length = 0;
        const t0 = performance.now();
        M.recordingCallback({ size_kb: 1, time: h + ':' + m + ':' + s + '.00', bitrate_kbs: 1 });
        await until(() => entry().rawOutput !== before);
        const chart = performance.now() - t0;
        const lines = entry().rawOutput.length;
        const [conversion, recognition] = window.platformCalls.map((c) => c.ms);
        const t1 = performance.now();
        await M.lib.create16bitWav(file);
        const answer = await M.lib.transcribe({ wavPath: file.transformedPath, start: 0, prompt: 'Glossary: Zarnel' });
        const direct = performance.now() - t1;
        done({ chart, direct, lines, directLines: answer.transcriptions.length, conversion, recognition });
      `,
        [seconds, i === 0],
      );
      chart.push(timed.chart);
      direct.push(timed.direct);
      inside.push(timed.conversion + timed.recognition);
      if (timed.lines !== timed.directLines)
        throw new Error(`lines differ: ${timed.lines} against ${timed.directLines}`);
    }
    const c = median(chart);
    const d = median(direct);
    const work = c - 2000;
    console.log(
      `Rolling pass, ${seconds / 60} min recording: progress report to lines in the store ${ms(c)} ` +
        `(${ms(work)} after the 2000 ms request delay); conversion + transcribe direct ${ms(d)}; ` +
        `ratio ${(work / d).toFixed(2)}; of the pass, conversion + transcribe ${ms(median(inside))}, ` +
        `chart and store ${ms(median(chart.map((x, i) => x - 2000 - inside[i])))} (median of ${REPEATS})`,
    );
    await run(`M.assistantSend({ type: 'EXIT_ASSISTANT' }); setTimeout(() => done(null), 1500);`);
  }

  // ---- minutes ------------------------------------------------------------------
  const deltasFor = (k) => [
    '## Title\n',
    `Bench `,
    `run ${k}`,
    '\n',
    '## Summary\n',
    'The bench ',
    'ran.\n',
    '## Action Items\n',
    '- one\n',
    '- two\n',
  ];
  const chart = [];
  const direct = [];
  for (let k = 0; k < 5; k++) {
    fake.answer({ delayMs: DELTA_MS, deltas: deltasFor(k) });
    const c = await run(
      `
      const [k] = args;
      const state = () => M.assistantService.getSnapshot();
      if (k === 0) {
        const file = await M.MediaFile.create((await M.lib.getRecordingsDir()) + 'bench-minutes.mp3');
        M.transcripts.createFromFile(file, null, 30, 'transcribed');
        M.transcripts.writeLines(file, ['[00:00:00.000 - 00:00:02.000] Bench words', '[00:00:02.000 - 00:00:04.000] More words']);
        M.assistantSend({ type: 'LOAD_MEDIA', file });
      }
      const file = state().context.file;
      const title = 'Bench run ' + k;
      const t0 = performance.now();
      await new Promise((resolve) => {
        const stop = M.transcripts.subscribe(() => {
          const m = M.transcripts.getTranscript(file).meeting.minutes;
          if (m && m.title === title) { queueMicrotask(() => stop()); resolve(); }
        });
        M.assistantSend({ type: 'START_SUMMARIZING' });
      });
      const elapsed = performance.now() - t0;
      await new Promise((resolve) => {
        const sub = M.assistantService.subscribe(() => { if (state().matches('assistant.summarizer.complete')) { sub.unsubscribe(); resolve(); } });
        if (state().matches('assistant.summarizer.complete')) { sub.unsubscribe(); resolve(); }
      });
      // The updater's cool-down ends before the next run.
      await new Promise((resolve) => setTimeout(resolve, 1200));
      done(elapsed);
    `,
      [k],
    );
    chart.push(c);

    // The same answer straight from the fake: time to the delta that completes the title.
    fake.answer({ delayMs: DELTA_MS, deltas: deltasFor(k) });
    const d = await run(
      `
      const [base, key, k] = args;
      const t0 = performance.now();
      const r = await fetch(base + '/chat/completions', {
        method: 'POST',
        headers: { authorization: 'Bearer ' + key, 'content-type': 'application/json' },
        body: JSON.stringify({ model: 'gpt-3.5-turbo', stream: true, messages: [{ role: 'user', content: 'Bench words' }] }),
      });
      const reader = r.body.getReader();
      const decoder = new TextDecoder();
      let text = '';
      let answer = '';
      let at = null;
      let deltas = 0;
      for (;;) {
        const { value, done: end } = await reader.read();
        if (end) break;
        text += decoder.decode(value, { stream: true });
        let cut;
        while ((cut = text.indexOf('\\n\\n')) !== -1) {
          const event = text.slice(0, cut);
          text = text.slice(cut + 2);
          if (!event.startsWith('data: ') || event === 'data: [DONE]') continue;
          const content = JSON.parse(event.slice(6)).choices[0].delta.content;
          if (!content) continue;
          answer += content;
          // The summarizer first parses the answer at its fifth text delta.
          if (++deltas === 5) at = performance.now() - t0;
        }
      }
      done(at);
    `,
      [fake.baseUrl, KEY, k],
    );
    direct.push(d);
  }
  const c = median(chart);
  const d = median(direct);
  console.log(
    `Minutes: START_SUMMARIZING to the first non-empty minutes in the store ${ms(c)}; ` +
      `direct stream to the fifth text delta (the summarizer's first parse) ${ms(d)} (${DELTA_MS} ms between deltas); ` +
      `ratio ${(c / d).toFixed(2)}, difference ${ms(c - d)} (median of ${chart.length})`,
  );
} finally {
  await app.stop();
  await environment.stop();
  await fake.close();
}
