#!/usr/bin/env node
// Maintenance of a large library, clicked through the real window
// (Settings › Advanced, files picked through the scripted dialogs):
// - "Restore from backup..." of a 100 MB backup: two small meetings and one
//   of 50 MB raw and 50 MB edited lines (over the limit a meeting may hold);
// - the same of a 100 MB backup of 40 meetings of 2.5 MB each;
// - "Refresh Database..." of 5,000 meetings of 60 lines.
// Each prints the longest silence of the page (the longest gap between the
// turns of a 5 ms timer in it), the longest SQL call and the largest call of
// the page, the peak memory of the app and of its web process, and the
// total time from the click to the end (the re-index after a restore, the
// new table in place after a rewrite).
// The peer is another build run the same way in the same run: BEFORE_BINARY
// (for example the main branch's build/ostrel); without it only this build
// is measured. PARTS=restore or PARTS=refresh runs one half.
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startMakerService } from '../../tools/fakes/maker-service.mjs';
import { commOf, parentsOf, rssMb } from '../processes.mjs';
import { AppSession, BINARY, poll, startEnvironment, testUser } from '../../native/tests/e2e/harness.mjs';
import { MEETINGS_AND_SETTINGS, meetingRecord, openAdvanced, seedLibrary, timecode } from './library.mjs';

const MEETINGS = Number(process.env.MEETINGS ?? 5000);
const LINES = Number(process.env.LINES ?? 60);
const BEFORE = process.env.BEFORE_BINARY;
const ADA = testUser('tok-ada-restore-bench');

const lines = (m, n, words) =>
  Array.from(
    { length: n },
    (_, i) => `[${timecode(i % 3600)} - ${timecode((i + 4) % 3600)}] Speaker ${i % 4} on meeting ${m}: ${words}`,
  );

const meeting = (cache, m, raw, edited = raw) =>
  meetingRecord(cache, {
    id: `00000000-0000-4000-8000-${String(m).padStart(12, '0')}`,
    name: `meeting-${m}`,
    day: m,
    raw,
    edited,
  });

const WORDS = 'we went over the plan, the numbers and who does what next week, and agreed to meet again on Friday';
const backups = {
  'one meeting over the limit': (cache) => [
    meeting(cache, 0, lines(0, 20, WORDS)),
    meeting(cache, 1, lines(1, 20, WORDS)),
    // About 50 MB each way.
    meeting(cache, 2, lines(2, 370_000, WORDS)),
  ],
  '40 meetings of 2.5 MB': (cache) => Array.from({ length: 40 }, (_, m) => meeting(cache, m, lines(m, 9_200, WORDS))),
};

// ---- processes ---------------------------------------------------------------
/** The app under the driver and its web process. */
function appProcesses(driverPid) {
  const parent = parentsOf();
  const below = (root) => [...parent].filter(([, p]) => p === root).map(([pid]) => pid);
  const app = below(driverPid).find((pid) => commOf(pid) === 'ostrel');
  const web = app && below(app).find((pid) => commOf(pid).startsWith('WebKitWebProces'));
  return { app, web };
}

// ---- the page ------------------------------------------------------------------
// A timer turning every 5 ms, and every call of the page timed and sized.
const PROBE = `
  const done = arguments[0];
  const probe = (window.__probe = { silence: 0, silenceEnded: 0, sqlMs: 0, sqlWhat: '', largest: 0, largestWhat: '', calls: 0 });
  let last = performance.now();
  (function turn() {
    const now = performance.now();
    if (now - last - 5 > probe.silence) (probe.silence = now - last - 5), (probe.silenceEnded = now);
    last = now;
    setTimeout(turn, 5);
  })();
  const note = (what, size, started) => {
    const ms = performance.now() - started;
    probe.calls++;
    if (what.startsWith('plugin:sql') && ms > probe.sqlMs) (probe.sqlMs = ms), (probe.sqlWhat = what);
    if (size > probe.largest) (probe.largest = size), (probe.largestWhat = what);
  };
  const nameOf = (text) => /"cmd":"([^"]+)"/.exec(text.slice(0, 200))?.[1] ?? '?';
  const handler = window.webkit.messageHandlers.ostrel;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const started = performance.now();
    const what = nameOf(String(message));
    return post(message).finally(() => note(what, String(message).length, started));
  };
  const fetchFirst = window.fetch.bind(window);
  window.fetch = (url, init) => {
    if (url !== '/.call') return fetchFirst(url, init);
    const started = performance.now();
    const what = nameOf(String(init.body));
    return fetchFirst(url, init).finally(() => note(what, String(init.body).length, started));
  };
  done(null);
`;

// When the re-index after a restore has come and gone.
const WATCH_REINDEX = `
  const done = arguments[0];
  const button = document.querySelector('[data-testid=settings-advanced] button:nth-child(3)');
  let busy = false;
  window.__ended = null;
  new MutationObserver(() => {
    const text = button.innerText.trim();
    if (text === 'Refreshing...') busy = true;
    else if (busy && window.__ended === null) window.__ended = performance.now();
  }).observe(button, { childList: true, subtree: true, characterData: true });
  window.__clicked = performance.now();
  done(null);
`;

/** Starts the app of `binary` on a seeded library; `run(app, environment)` measures, memory sampled meanwhile. */
async function withApp(binary, prepare, run) {
  const maker = await startMakerService({ users: [ADA] });
  maker.sidebar = MEETINGS_AND_SETTINGS;
  const environment = await startEnvironment({ keyring: true });
  environment.writeStore('.settings.dat', { 'api-endpoint': maker.url });
  environment.signIn(ADA);
  const answers = join(environment.home, 'dialog-answers.json');
  environment.env.OSTREL_DIALOG_ANSWERS = answers;
  await prepare(environment, answers);
  const app = await AppSession.start(environment, { binary });
  const peak = { app: 0, web: 0 };
  let sampler;
  try {
    await app.request('POST', '/timeouts', { script: 600_000 });
    await app.openApp();
    await openAdvanced(app);
    const { app: appPid, web } = appProcesses(app.driver.pid);
    sampler = setInterval(() => {
      peak.app = Math.max(peak.app, rssMb(appPid));
      peak.web = Math.max(peak.web, rssMb(web));
    }, 50);
    await app.executeAsync(PROBE);
    const result = await run(app, environment);
    const probe = await app.execute('return { ...window.__probe, clicked: window.__clicked }');
    return { ...result, ...probe, peak };
  } finally {
    clearInterval(sampler);
    await app.stop();
    await environment.stop();
    maker.close();
  }
}

function measureRestore(binary, name) {
  let backup;
  return withApp(
    binary,
    async (environment, answers) => {
      seedLibrary(environment, [
        meeting(environment.appDirs.cache, 90, lines(90, 20, WORDS)),
        meeting(environment.appDirs.cache, 91, lines(91, 20, WORDS)),
      ]);
      backup = join(environment.home, 'backup.json');
      writeFileSync(backup, JSON.stringify(backups[name](environment.appDirs.cache)));
      writeFileSync(answers, JSON.stringify([backup, true]));
    },
    async (app) => {
      await app.executeAsync(WATCH_REINDEX);
      await app.clickText('[data-testid=settings-advanced] button', 'Restore from backup...');
      await poll(
        () => app.execute('return window.__ended'),
        (ended) => ended !== null,
        { timeout: 600_000, interval: 250 },
      );
      const [clicked, ended] = await app.execute('return [window.__clicked, window.__ended]');
      return { totalMs: ended - clicked, fileMb: statSync(backup).size / 1048576 };
    },
  );
}

function measureRefresh(binary) {
  return withApp(
    binary,
    async (environment) => {
      seedLibrary(
        environment,
        Array.from({ length: MEETINGS }, (_, m) => meeting(environment.appDirs.cache, m, lines(m, LINES, WORDS))),
      );
    },
    async (app, environment) => {
      const file = join(environment.appDirs.config, 'mydata.db');
      const look = () => {
        const db = new Database(file, { readonly: true, timeout: 100 });
        try {
          const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all();
          const schema = db.pragma('schema_version', { simple: true });
          const rows = tables.some((t) => t.name === 'transcript')
            ? db.prepare('SELECT COUNT(*) AS n FROM transcript').get().n
            : 0;
          return { tables: tables.length, schema, rows };
        } catch {
          return null; // busy: asked again
        } finally {
          db.close();
        }
      };
      const before = await poll(look, (seen) => seen !== null);
      // The store is loaded once the meetings are listed.
      await app.waitFor(
        `return document.querySelectorAll('[data-node-key=meetings] [data-node-key^="docs."]').length >= ${MEETINGS}`,
        {
          timeout: 600_000,
        },
      );
      await app.execute('window.__probe.silence = 0; window.__clicked = performance.now()');
      const clicked = Date.now();
      await app.clickText('[data-testid=settings-advanced] button', 'Refresh Database...');
      // Done once the schema has changed and only the new table is left, full.
      const after = await poll(
        look,
        (seen) => seen && seen.schema !== before.schema && seen.tables === 1 && seen.rows === MEETINGS,
        {
          timeout: 600_000,
          interval: 100,
        },
      );
      return { totalMs: Date.now() - clicked, rows: after.rows, mb: statSync(file).size / 1048576 };
    },
  );
}

const fmt = (r) =>
  `${(r.totalMs / 1000).toFixed(1)} s in all; page silent at most ${r.silence.toFixed(0)} ms ` +
  `(until ${((r.silenceEnded - r.clicked) / 1000).toFixed(1)} s after the click); longest SQL call ` +
  `${r.sqlMs.toFixed(0)} ms (${r.sqlWhat}); largest call ${(r.largest / 1048576).toFixed(1)} MB (${r.largestWhat}); ` +
  `peak memory app ${r.peak.app.toFixed(0)} MB, web process ${r.peak.web.toFixed(0)} MB`;

const builds = [['this build', BINARY], ...(BEFORE && existsSync(BEFORE) ? [['peer ' + BEFORE, BEFORE]] : [])];
const PARTS = (process.env.PARTS ?? 'restore,refresh').split(',');
for (const name of PARTS.includes('restore') ? Object.keys(backups) : []) {
  for (const [label, binary] of builds) {
    const r = await measureRestore(binary, name);
    console.log(`restore of a ${r.fileMb.toFixed(0)} MB backup, ${name} (${label}): ${fmt(r)}`);
  }
}
for (const [label, binary] of PARTS.includes('refresh') ? builds : []) {
  const r = await measureRefresh(binary);
  console.log(
    `"Refresh Database" of ${r.rows} meetings of ${LINES} lines, ${r.mb.toFixed(0)} MB file (${label}): ${fmt(r)}`,
  );
}
