#!/usr/bin/env node
// Large messages through the bridge, timed in the page, with the app's and
// its web processes' memory sampled from here:
// - `greet` round trips (p50, max) while 1,000 meetings of 300 lines are
//   re-indexed through `add_transcripts`, sent in one call and in runs of
//   about 4 MB as the settings page now sends them (the messages' text made
//   beforehand, so only the bridge's own time is measured);
// - the transcript table of those meetings read a page of 100 rows per
//   select (packed rows, as the page reads them, and rows as JSON);
// - one select of a 200 MB text.
// MEETINGS and LINES change the size. Run it with OSTREL_BINARY pointing at
// another build to compare.

import { AppSession, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { parentsOf, rssMb } from '../processes.mjs';

const MEETINGS = Number(process.env.MEETINGS ?? 1000);
const LINES = Number(process.env.LINES ?? 300);
const SCRIPT_TIMEOUT_MS = 300000;

// The resident memory of a process and its descendants, in MB.
function treeRssMb(root) {
  const parent = parentsOf();
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (tree.has(ppid) && !tree.has(pid)) tree.add(pid), (grew = true);
    }
  }
  let mb = 0;
  for (const pid of tree) mb += rssMb(pid);
  return mb;
}

// Runs `work` while sampling the memory every 50 ms; answers its result with the peak.
async function withPeak(root, work) {
  let peak = treeRssMb(root);
  const before = peak;
  const timer = setInterval(() => (peak = Math.max(peak, treeRssMb(root))), 50);
  try {
    const result = await work();
    return { ...result, beforeMb: before, peakMb: Math.max(peak, treeRssMb(root)) };
  } finally {
    clearInterval(timer);
  }
}

const PAGE_HELPERS = `
  const h = window.webkit.messageHandlers.ostrel;
  const call = async (cmd, args) => JSON.parse(await h.postMessage(JSON.stringify({ cmd, args })));
  const line = (m, i) => '[00:' + String(i % 60).padStart(2, '0') + ':00.000 - 00:' + String(i % 60).padStart(2, '0') +
    ':09.000] Speaker ' + (i % 4) + ' said meeting ' + m + ' point ' + i + ' about the quarterly plan and its budget';
  const meeting = (m) => Array.from({ length: LINES }, (_, i) => line(m, i));
  const ms = (list) => { const s = [...list].sort((a, b) => a - b); return { n: s.length, p50: s[Math.floor(s.length / 2)] ?? 0, max: s.at(-1) ?? 0 }; };
`;

const environment = await startEnvironment();
const app = await AppSession.start(environment);
const root = app.driver.pid;
try {
  await app.request('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
  await app.openApp();
  console.log(`binary ${process.env.OSTREL_BINARY ?? 'build/ostrel'}; ${MEETINGS} meetings of ${LINES} lines`);

  for (const runMb of [0, 4]) {
    const r = await withPeak(root, () =>
      app.executeAsync(
        `const [MEETINGS, LINES, RUN_MB, done] = arguments;
        ${PAGE_HELPERS}
        (async () => {
          const docs = Array.from({ length: MEETINGS }, (_, m) => ({
            id_str: '/recordings/meeting-' + m + '.mp3', title_str: 'Meeting ' + m, content_str: meeting(m).join('\\n'),
            sentiment_str: '', summary_str: 'Summary of meeting ' + m, action_items_str: '1. Follow up', follow_up_str: '',
            arguments_str: '', related_topics_str: '', main_points_str: '', stories_str: '' }));
          const runs = [];
          if (RUN_MB === 0) runs.push(docs);
          else {
            let current = [], used = 0;
            for (const d of docs) {
              const n = JSON.stringify(d).length;
              if (current.length && used + n > RUN_MB * 1048576) runs.push(current), (current = []), (used = 0);
              current.push(d), (used += n);
            }
            if (current.length) runs.push(current);
          }
          // The messages' text is made first: the page's own JSON.stringify
          // of many MB holds the page, which is not the bridge's time.
          let t = performance.now();
          const texts = runs.map((documents) => JSON.stringify({ cmd: 'add_transcripts', args: { documents } }));
          const stringifyMs = performance.now() - t;
          const greets = [];
          let indexing = true;
          const loop = (async () => {
            while (indexing) {
              const t = performance.now();
              await call('greet', { name: 'bench' });
              greets.push(performance.now() - t);
              await new Promise((r) => setTimeout(r, 5));
            }
          })();
          t = performance.now();
          let answer;
          for (const text of texts) answer = JSON.parse(await h.postMessage(text));
          const indexMs = performance.now() - t;
          indexing = false;
          await loop;
          const bytes = texts.reduce((n, text) => n + text.length, 0);
          done({ runs: runs.length, bytes, stringifyMs, indexMs, greet: ms(greets), answer });
        })().catch((e) => done({ error: String(e) }));`,
        [MEETINGS, LINES, runMb],
      ),
    );
    if (r.error) throw new Error(r.error);
    console.log(
      `re-index ${(r.bytes / 1048576).toFixed(1)} MB in ${r.runs} call(s)${runMb ? ` of about ${runMb} MB` : ''}: ` +
        `${r.indexMs.toFixed(0)} ms (page's stringify ${r.stringifyMs.toFixed(0)} ms before); greet p50 ${r.greet.p50.toFixed(1)} ms, max ${r.greet.max.toFixed(1)} ms ` +
        `(${r.greet.n} greets); memory ${r.beforeMb.toFixed(0)} -> peak ${r.peakMb.toFixed(0)} MB`,
    );
  }

  const fill = await app.executeAsync(
    `const [MEETINGS, LINES, done] = arguments;
    ${PAGE_HELPERS}
    (async () => {
      const db = await call('plugin:sql|load', { db: 'sqlite:mydata.db' });
      await call('plugin:sql|execute', { db, values: [], query: 'CREATE TABLE IF NOT EXISTS bench_transcript (id TEXT PRIMARY KEY, name TEXT, rawOutput TEXT, minutes TEXT)' });
      for (let from = 0; from < MEETINGS; from += 100) {
        const statements = [];
        for (let m = from; m < Math.min(MEETINGS, from + 100); m++)
          statements.push({ query: 'INSERT OR REPLACE INTO bench_transcript VALUES (?, ?, ?, ?)',
            values: ['id-' + m, 'Meeting ' + m, JSON.stringify(meeting(m)), JSON.stringify({ title: 'Meeting ' + m, summary: 'x'.repeat(2000) })] });
        await call('plugin:sql|batch', { db, statements });
      }
      done(null);
    })().catch((e) => done({ error: String(e) }));`,
    [MEETINGS, LINES],
  );
  if (fill?.error) throw new Error(fill.error);

  for (const packed of [true, false]) {
    const r = await withPeak(root, () =>
      app.executeAsync(
        `const [MEETINGS, PACKED, done] = arguments;
        ${PAGE_HELPERS}
        (async () => {
          const db = 'sqlite:mydata.db';
          const times = [];
          let rows = 0, chars = 0;
          for (let offset = 0; offset < MEETINGS; offset += 100) {
            const t = performance.now();
            const text = await h.postMessage(JSON.stringify({ cmd: 'plugin:sql|select',
              args: { db, values: [offset], packed: PACKED, query: 'SELECT * FROM bench_transcript ORDER BY id LIMIT 100 OFFSET ?' } }));
            times.push(performance.now() - t);
            chars = Math.max(chars, text.length);
            rows += PACKED ? JSON.parse(text.slice(text.lastIndexOf('\\n') + 1)).cells.length / 4 : JSON.parse(text).length;
          }
          done({ rows, chars, select: ms(times) });
        })().catch((e) => done({ error: String(e) }));`,
        [MEETINGS, packed],
      ),
    );
    if (r.error) throw new Error(r.error);
    console.log(
      `select ${r.rows} rows, 100 a page (${packed ? 'packed' : 'JSON'}; largest answer ${(r.chars / 1048576).toFixed(1)} MB): ` +
        `p50 ${r.select.p50.toFixed(1)} ms, max ${r.select.max.toFixed(1)} ms; memory ${r.beforeMb.toFixed(0)} -> peak ` +
        `${r.peakMb.toFixed(0)} MB`,
    );
  }

  const huge = await withPeak(root, () =>
    app.executeAsync(
      `const [done] = arguments;
      ${PAGE_HELPERS.replace('LINES', '0')}
      (async () => {
        const t = performance.now();
        let outcome;
        try {
          const rows = await call('plugin:sql|select', { db: 'sqlite:mydata.db', values: [], query: "SELECT printf('%.*c', 200000000, 'x') AS t" });
          outcome = 'answered ' + rows[0].t.length + ' characters';
        } catch (e) {
          outcome = 'refused: ' + String(e && e.message || e);
        }
        const greetStart = performance.now();
        await call('greet', { name: 'bench' });
        done({ ms: greetStart - t, greetMs: performance.now() - greetStart, outcome });
      })().catch((e) => done({ error: String(e) }));`,
      [],
    ),
  );
  if (huge.error) throw new Error(huge.error);
  console.log(
    `select of a 200 MB text: ${huge.outcome.slice(0, 90)} in ${huge.ms.toFixed(0)} ms; greet then ` +
      `${huge.greetMs.toFixed(1)} ms; memory ${huge.beforeMb.toFixed(0)} -> peak ${huge.peakMb.toFixed(0)} MB`,
  );
} finally {
  await app.stop();
  await environment.stop();
}
