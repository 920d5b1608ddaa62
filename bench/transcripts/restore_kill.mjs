#!/usr/bin/env node
// A restore killed with SIGKILL at each of its phases, clicked through the
// real window (Settings › Advanced, the file picked through the scripted
// dialogs), then the app started again on the same files. The page is held
// at the phase: the one call that would go on from there is kept back, so
// the kill lands exactly there, however busy the machine.
//
// Phases: while the backup is staged; right after the swap; while
// save-data.json is written (its temp file half full); while search is
// brought in line; while the old rows are cleared.
//
// After each restart it prints what the start made of it, and whether it
// holds: the table is one whole library (the old one before the swap, the
// new one after), save-data.json and search hold exactly the table's
// meetings, and no staging or replaced table and no temp file is left.
// OLD and NEW set the libraries' sizes (meetings); LINES their lines;
// SETTLE_SECONDS how long a start may take to settle; PHASE picks one phase.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startMakerService } from '../../tools/fakes/maker-service.mjs';
import { commOf, parentsOf } from '../processes.mjs';
import { AppSession, CALL_SCRIPT, poll, startEnvironment, testUser } from '../../native/tests/e2e/harness.mjs';
import { MEETINGS_AND_SETTINGS, meetingRecord, openAdvanced, seedLibrary, timecode } from './library.mjs';

const OLD = Number(process.env.OLD ?? 3000);
const NEW = Number(process.env.NEW ?? 2000);
const LINES = Number(process.env.LINES ?? 40);
// How long the next start may take to settle before what it left is taken as final.
const SETTLE_MS = Number(process.env.SETTLE_SECONDS ?? 120) * 1000;
const ADA = testUser('tok-ada-restore-kill');

// Each library has a word of its own: search tells them apart.
const meeting = (cache, library, m) =>
  meetingRecord(cache, {
    id: `${library}-${String(m).padStart(6, '0')}`,
    name: `${library}-${m}`,
    day: m,
    raw: Array.from(
      { length: LINES },
      (_, i) =>
        `[${timecode(i * 4)} - ${timecode(i * 4 + 4)}] Speaker ${i % 4} of ${library}word meeting ${m}: we went over the plan and the numbers`,
    ),
  });

// Holds back the page's first call (after `skip` of them) whose text holds
// every one of `marks`, once a call holding every one of `after` has gone;
// window.__held tells it happened. Calls cross as script messages, or as a
// POST to /.call when large.
const HOLD = `
  const [marks, skip, after, done] = arguments;
  window.__held = null;
  let armed = after.length === 0;
  let seen = 0;
  const holds = (text, all) => all.every((m) => text.includes(m));
  const hold = (text) => {
    if (window.__held) return false;
    if (!armed) {
      armed = holds(text, after);
      return false;
    }
    if (!holds(text, marks) || seen++ < skip) return false;
    window.__held = text.slice(0, 200);
    return true;
  };
  const handler = window.webkit.messageHandlers.ostrel;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => (hold(String(message)) ? new Promise(() => {}) : post(message));
  const fetchFirst = window.fetch.bind(window);
  window.fetch = (url, init) =>
    url === '/.call' && hold(String(init.body)) ? new Promise(() => {}) : fetchFirst(url, init);
  done(null);
`;

// Where a restore is cut: the call held back there ({marks, skip, after}).
const PHASES = [
  ['while the backup is staged', { marks: ['INSERT INTO transcript_staging'], skip: 1 }],
  ['right after the swap', { marks: ['plugin:sql|select'], after: ['RENAME TO transcript_replaced'] }],
  ['while save-data.json is written', { marks: ['write_text_file', 'save-data.json', '"more":true'], skip: 1 }],
  ['while search is brought in line', { marks: ['add_transcripts', 'newword'], skip: 1 }],
  ['while the old rows are cleared', { marks: ['DELETE FROM transcript_replaced'], skip: 3 }],
];

function appPid(driverPid) {
  return [...parentsOf()].find(([pid, parent]) => parent === driverPid && commOf(pid) === 'ostrel')?.[0];
}

function look(environment) {
  const db = new Database(join(environment.appDirs.config, 'mydata.db'), { readonly: true, timeout: 1000 });
  try {
    const tables = db
      .prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")
      .all()
      .map((r) => r.name);
    const ids = db
      .prepare('SELECT id FROM transcript')
      .all()
      .map((r) => r.id);
    return { tables, ids };
  } finally {
    db.close();
  }
}

const libraryOf = (ids) => {
  if (ids.length === 0) return 'none';
  const kinds = [...new Set(ids.map((id) => id.split('-')[0]))];
  return kinds.length === 1 ? `${kinds[0]} (${ids.length})` : `mixed: ${kinds.join(', ')} (${ids.length})`;
};

const listed = (app, n) =>
  app.waitFor(`return document.querySelectorAll('[data-node-key=meetings] [data-node-key^="docs."]').length === ${n}`, {
    timeout: 300000,
  });

async function killAt([phase, { marks, skip = 0, after: once = [] }]) {
  const maker = await startMakerService({ users: [ADA] });
  maker.sidebar = MEETINGS_AND_SETTINGS;
  const environment = await startEnvironment({ keyring: true });
  const cache = environment.appDirs.cache;
  try {
    environment.writeStore('.settings.dat', { 'api-endpoint': maker.url });
    environment.signIn(ADA);
    seedLibrary(
      environment,
      Array.from({ length: OLD }, (_, m) => meeting(cache, 'old', m)),
    );
    const backup = join(environment.home, 'backup.json');
    writeFileSync(backup, JSON.stringify(Array.from({ length: NEW }, (_, m) => meeting(cache, 'new', m))));
    const answers = join(environment.home, 'dialog-answers.json');
    writeFileSync(answers, JSON.stringify([backup, true]));
    environment.env.OSTREL_DIALOG_ANSWERS = answers;

    let app = await AppSession.start(environment);
    await app.request('POST', '/timeouts', { script: 600_000 });
    await app.openApp();
    await listed(app, OLD);
    await openAdvanced(app, 120000);
    // The old library in search first, as "Refresh Search Results" leaves it.
    await app.clickText('[data-testid=settings-advanced] button', 'Refresh Search Results');
    await app
      .waitFor(
        "return document.querySelector('[data-testid=settings-advanced] button:nth-child(3)').innerText.trim() === 'Refreshing...'",
        { timeout: 10000 },
      )
      .catch(() => {});
    await app.waitFor(
      "return document.querySelector('[data-testid=settings-advanced] button:nth-child(3)').innerText.trim() === 'Refresh Search Results'",
      { timeout: 300000 },
    );
    await app.executeAsync(HOLD, [marks, skip, once]);
    await app.clickText('[data-testid=settings-advanced] button', 'Restore from backup...');
    await poll(() => app.execute('return window.__held'), Boolean, { timeout: 300000, interval: 50 });
    const before = look(environment);
    const temps = readdirSync(cache).filter((n) => n.includes('.tmp-'));
    process.kill(appPid(app.driver.pid), 'SIGKILL');
    await app.stop();

    app = await AppSession.start(environment);
    let after;
    try {
      await app.request('POST', '/timeouts', { script: 600_000 });
      await app.openApp();
      // Swapped in (the old rows still aside, or already cleared), the new
      // library stays; else the old one does.
      const swapped = before.tables.includes('transcript_replaced') || before.ids.some((id) => id.startsWith('new-'));
      const expected = swapped ? NEW : OLD;
      await listed(app, expected).catch(() => {});
      after = await poll(
        () => look(environment),
        (seen) => seen.tables.length === 1,
        { timeout: SETTLE_MS, interval: 250 },
      );
      const copy = await poll(
        () => JSON.parse(readFileSync(join(cache, 'save-data.json'), 'utf8')).map((t) => t.id),
        (ids) => ids.length === after.ids.length,
        { timeout: SETTLE_MS, interval: 250 },
      ).catch(() => []);
      const hits = async (word) => {
        const found = await app.executeAsync(CALL_SCRIPT, ['search_transcripts', { queryStr: word, limit: OLD + NEW }]);
        return found.ok ? found.value.length : `error: ${found.error}`;
      };
      // Search settles last: asked again until it holds the table's library.
      const table = after.ids[0]?.split('-')[0];
      const found = await poll(
        async () => ({ old: await hits('oldword'), new: await hits('newword') }),
        (f) => f[table] === after.ids.length && f[table === 'old' ? 'new' : 'old'] === 0,
        { timeout: SETTLE_MS, interval: 500 },
      ).catch(async () => ({ old: await hits('oldword'), new: await hits('newword') }));
      const leftTemps = readdirSync(cache).filter((n) => n.includes('.tmp-'));
      const sameCopy = JSON.stringify([...copy].sort()) === JSON.stringify([...after.ids].sort());
      const holds =
        after.tables.join() === 'transcript' &&
        after.ids.length === expected &&
        sameCopy &&
        found[table] === after.ids.length &&
        found[table === 'old' ? 'new' : 'old'] === 0 &&
        leftTemps.length === 0;
      console.log(
        `killed ${phase}: tables ${before.tables.join(', ')}; temp files ${temps.length}; ` +
          `after the restart: table ${libraryOf(after.ids)}, tables ${after.tables.join(', ')}, ` +
          `save-data.json ${libraryOf(copy)}, search old ${found.old} / new ${found.new}, temp files ${leftTemps.length}: ` +
          (holds ? 'holds' : 'DOES NOT HOLD'),
      );
      return holds;
    } finally {
      await app.stop();
    }
  } finally {
    await environment.stop();
    maker.close();
  }
}

const only = process.env.PHASE;
let held = 0;
let tried = 0;
for (const phase of PHASES) {
  if (only && !phase[0].includes(only)) continue;
  tried++;
  if (await killAt(phase)) held++;
}
console.log(`restores killed: ${tried}; the next start made whole: ${held} of ${tried}`);
process.exitCode = held === tried ? 0 : 1;
