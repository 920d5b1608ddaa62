#!/usr/bin/env node
// Transcript persistence, page to answer, in the real app: the start-up load
// of 1,000 and of 5,000 transcripts of 300 lines each (every row through the
// SQL service and the bridge, parsed and rebuilt into the store), read in
// pages as the app does and, for comparison, with one select of the whole
// table (which the service refuses past its answer cap); and 1,000 autosave
// upserts of one transcript (one statement each).
// The peer runs the same statements and the same JSON work on better-sqlite3
// in this process, on the same SQLite version, in the same run; the saves
// alternate with the peer's in blocks of 100.
// SIZES=1000,5000 and ROUNDS=3 by default.
import { join, resolve } from 'node:path';
import Database from 'better-sqlite3';

import { AppSession, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { bundlePage } from '../../native/tests/e2e/page_bundle.mjs';

const SIZES = (process.env.SIZES ?? '1000,5000').split(',').map(Number);
const LINES = 300;
const SAVES = 1000;
const SAVE_BLOCK = 100;

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';
const COLUMNS = 'id, file, rawOutput, editedOutput, name, status, duration, meeting, eventId, fileExists, notionMeetingId, output';
const INSERT = `INSERT INTO transcript (${COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;
const UPSERT =
  `${INSERT} ON CONFLICT(id) DO UPDATE SET file = excluded.file, rawOutput = excluded.rawOutput, ` +
  'editedOutput = excluded.editedOutput, name = excluded.name, status = excluded.status, duration = excluded.duration, ' +
  'meeting = excluded.meeting, eventId = excluded.eventId, fileExists = excluded.fileExists, ' +
  'notionMeetingId = excluded.notionMeetingId, output = excluded.output';
const SELECT = 'SELECT * FROM transcript WHERE 1=1';

const two = (n) => String(n).padStart(2, '0');
const code = (s) => `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(Math.floor(s) % 60)}.${String(Math.round((s % 1) * 1000)).padStart(3, '0')}`;
const timeData = (s) => ({
  hours: Math.floor(s / 3600), minutes: Math.floor(s / 60) % 60, seconds: s % 60,
  hoursStr: two(Math.floor(s / 3600)), minutesStr: two(Math.floor(s / 60) % 60), secondsStr: two(Math.round(s % 60)),
});

function makeTranscript(i, cacheDir) {
  const path = `${cacheDir}/recordings/meeting-${i}.mp3`;
  const wav = `${cacheDir}/16-bit-wav/`;
  const raw = [];
  const output = [];
  for (let l = 0; l < LINES; l++) {
    const start = l * 4.5, end = start + 4.25;
    const text = ` Line ${l} of meeting ${i}: we went over the plan, the numbers and who does what next week.`;
    raw.push(`[${code(start)} - ${code(end)}]${text}`);
    const s = timeData(start), e = timeData(end);
    output.push({ start: s, end: e, text, vtt: `\n${s.hoursStr}:${s.minutesStr}:${s.secondsStr} --> ${e.hoursStr}:${e.minutesStr}:${e.secondsStr}- ${text}`,
      delta: l, startSeconds: start, endSeconds: end });
  }
  return {
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    file: { blobUrl: null, originalPath: path, url: `file://${path}`, transformedPath: `${wav}meeting-${i}-tmp.wav`,
      cleanedPath: `${wav}meeting-${i}-tmp.mp3`, backupPath: `${wav}meeting-${i}-bak.mp3` },
    name: `meeting-${i}`, status: 'transcribed', rawOutput: raw, editedOutput: raw.slice(), duration: LINES * 4.5,
    meeting: { date: new Date(Date.UTC(2024, 0, 1 + (i % 365))).toISOString(), attendees: ['You'], recording: path, minutes: null },
    eventId: null, fileExists: true, notionMeetingId: null, output,
  };
}

const json = (v) => (v === undefined || v === null ? null : JSON.stringify(v));
const toRow = (t) => [t.id, json(t.file), json(t.rawOutput), json(t.editedOutput), t.name, t.status, t.duration ?? null,
  json(t.meeting), t.eventId ?? null, t.fileExists ? 'true' : 'false', t.notionMeetingId ?? null, json(t.output)];
const fromRow = (row) => {
  const t = { ...row };
  for (const k of ['file', 'meeting', 'output']) if (row[k]) t[k] = JSON.parse(row[k]); else delete t[k];
  for (const k of ['rawOutput', 'editedOutput']) t[k] = row[k] ? JSON.parse(row[k]) : [];
  t.fileExists = row.fileExists === 'true';
  return t;
};

function seed(file, list) {
  const db = new Database(file);
  db.exec(CREATE);
  const insert = db.prepare(INSERT);
  db.transaction(() => list.forEach((t) => insert.run(...toRow(t))))();
  db.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const code_ = await bundlePage(join(ROOT, 'bench/transcripts/page-entry.ts'), 'Persistence');

// One app per size, so each load starts from a fresh page.
async function measure(size) {
  const environment = await startEnvironment();
  const list = Array.from({ length: size }, (_, i) => makeTranscript(i, environment.appDirs.cache));
  seed(join(environment.appDirs.config, 'mydata.db'), list);
  const app = await AppSession.start(environment);
  try {
    await app.openApp();
    await app.request('POST', '/timeouts', { script: 1_800_000 });
    const page = await app.executeAsync(code_ + `
      const [rounds, saves, done] = arguments;
      (async () => {
        const { getDatabaseModels, loadFromDB, upsertTranscripts, transcripts } = Persistence;
        const paged = [];
        for (let r = 0; r < rounds; r++) {
          const t = performance.now();
          await loadFromDB();
          paged.push(performance.now() - t);
        }
        const list = await new Promise((r) => transcripts.subscribe((v) => r(v.list)));
        const size = list.size;
        const one = [...list.values()][0];
        transcripts.replaceList(new Map());
        // The same rows in one select, as the load did before it read pages.
        const { transcriptModel } = await getDatabaseModels();
        const single = [];
        let singleError;
        for (let r = 0; r < rounds && !singleError; r++) {
          const t = performance.now();
          try {
            const rows = await transcriptModel.findAllObj({});
            single.push(performance.now() - t);
            if (rows.length !== size) singleError = 'loaded ' + rows.length;
          } catch (e) {
            singleError = String(e && e.message || e);
          }
        }
        // The saves run in blocks, each right after the peer's, from the bench's side.
        window.__saveBlock = async (from, to) => {
          const t = performance.now();
          for (let i = from; i < to; i++) {
            one.editedOutput[0] = 'edit ' + i;
            await upsertTranscripts([one]);
          }
          return performance.now() - t;
        };
        done({ paged, single, singleError, size });
      })().catch((e) => done({ error: String(e && e.stack || e) }));`, [ROUNDS, SAVES]);
    if (page.error) throw new Error(page.error);

    const peerDb = new Database(join(environment.home, 'peer.db'));
    peerDb.exec(CREATE);
    const insert = peerDb.prepare(INSERT);
    peerDb.transaction(() => list.forEach((t) => insert.run(...toRow(t))))();
    const select = peerDb.prepare(SELECT);
    const peerLoads = [];
    for (let r = 0; r < ROUNDS; r++) {
      const t = performance.now();
      const loaded = new Map();
      for (const row of select.iterate()) {
        const tr = fromRow(row);
        loaded.set(tr.file.originalPath, tr);
      }
      peerLoads.push(performance.now() - t);
    }
    const upsert = peerDb.prepare(UPSERT);
    const one = fromRow(peerDb.prepare(`${SELECT} LIMIT 1`).get());
    // Interleaved in blocks, so both meet the same disk and the same load.
    let peerSaves = 0;
    page.savesMs = 0;
    for (let from = 0; from < SAVES; from += SAVE_BLOCK) {
      const to = Math.min(SAVES, from + SAVE_BLOCK);
      const t = performance.now();
      for (let i = from; i < to; i++) {
        one.editedOutput[0] = 'edit ' + i;
        upsert.run(...toRow(one));
      }
      peerSaves += performance.now() - t;
      page.savesMs += await app.executeAsync('window.__saveBlock(arguments[0], arguments[1]).then(arguments[2])', [from, to]);
    }
    peerDb.close();
    return { size, page, peerLoad: median(peerLoads), peerSaves };
  } finally {
    await app.stop();
    await environment.stop();
  }
}

for (const size of SIZES) {
  const { page, peerLoad, peerSaves } = await measure(size);
  const paged = median(page.paged);
  const single = page.singleError ? `fails (${page.singleError.slice(0, 90)})` : `${median(page.single).toFixed(0)} ms`;
  console.log(`load ${page.size}/${size} transcripts of ${LINES} lines (median of ${ROUNDS}): paged ${paged.toFixed(0)} ms, ` +
    `one select ${single}, better-sqlite3 in node ${peerLoad.toFixed(0)} ms, paged/peer ${(paged / peerLoad).toFixed(2)}`);
  console.log(`${SAVES} autosave upserts of one transcript (table of ${size}): page ${page.savesMs.toFixed(0)} ms, ` +
    `better-sqlite3 in node ${peerSaves.toFixed(0)} ms, ratio ${(page.savesMs / peerSaves).toFixed(2)} (target <= 1.5)`);
}
