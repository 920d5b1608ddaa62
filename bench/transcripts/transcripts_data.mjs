#!/usr/bin/env node
// Transcript persistence, page to answer, in the real app: the start-up load
// of 1,000 transcripts of 300 lines each (every row through the SQL service
// and the bridge, parsed and rebuilt into the store), and 1,000 autosave
// upserts of one transcript (insert, refused as a duplicate, then update).
// The peer runs the same statements and the same JSON work on better-sqlite3
// in this process, on the same SQLite version, in the same run.
import { join, resolve } from 'node:path';
import Database from 'better-sqlite3';

import { AppSession, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { bundlePage } from '../../native/tests/e2e/page_bundle.mjs';

const TRANSCRIPTS = 1000;
const LINES = 300;
const SAVES = 1000;

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';
const COLUMNS = 'id, file, rawOutput, editedOutput, name, status, duration, meeting, eventId, fileExists, notionMeetingId, output';
const INSERT = `INSERT INTO transcript (${COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;
const UPDATE =
  'UPDATE transcript SET file = ?, rawOutput = ?, editedOutput = ?, name = ?, status = ?, duration = ?, meeting = ?, ' +
  'eventId = ?, fileExists = ?, notionMeetingId = ?, output = ? WHERE id = ?';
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

const environment = await startEnvironment();
const list = Array.from({ length: TRANSCRIPTS }, (_, i) => makeTranscript(i, environment.appDirs.cache));
const pageDb = join(environment.appDirs.config, 'mydata.db');
seed(pageDb, list);
const code_ = await bundlePage(join(ROOT, 'bench/transcripts/page-entry.ts'), 'Persistence');
const app = await AppSession.start(environment);
try {
  await app.openApp();
  await app.request('POST', '/timeouts', { script: 600_000 });
  const page = await app.executeAsync(code_ + `
    const [rounds, saves, done] = arguments;
    (async () => {
      const { loadFromDB, upsertTranscripts, transcripts } = Persistence;
      const loads = [];
      for (let r = 0; r < rounds; r++) {
        const t = performance.now();
        await loadFromDB();
        loads.push(performance.now() - t);
      }
      let size = 0;
      transcripts.subscribe((v) => (size = v.list.size))();
      const one = [...(await new Promise((r) => transcripts.subscribe((v) => r(v.list)))).values()][0];
      const t = performance.now();
      for (let i = 0; i < saves; i++) {
        one.editedOutput[0] = 'edit ' + i;
        await upsertTranscripts([one]);
      }
      done({ loads, size, savesMs: performance.now() - t });
    })().catch((e) => done({ error: String(e && e.stack || e) }));`, [ROUNDS, SAVES]);
  if (page.error) throw new Error(page.error);

  const peerDb = new Database(join(environment.home, 'peer.db'));
  peerDb.exec(CREATE);
  const insert = peerDb.prepare(INSERT);
  peerDb.transaction(() => list.forEach((t) => insert.run(...toRow(t))))();
  const select = peerDb.prepare(SELECT);
  const peerLoads = [];
  let peerSize = 0;
  for (let r = 0; r < ROUNDS; r++) {
    const t = performance.now();
    const loaded = new Map();
    for (const row of select.all()) {
      const tr = fromRow(row);
      loaded.set(tr.file.originalPath, tr);
    }
    peerLoads.push(performance.now() - t);
    peerSize = loaded.size;
  }
  const update = peerDb.prepare(UPDATE);
  const one = fromRow(select.all()[0]);
  let t = performance.now();
  for (let i = 0; i < SAVES; i++) {
    one.editedOutput[0] = 'edit ' + i;
    const row = toRow(one);
    try {
      insert.run(...row);
    } catch (e) {
      if (!String(e.message).includes('UNIQUE constraint failed: transcript.id')) throw e;
      update.run(...row.slice(1), row[0]);
    }
  }
  const peerSaves = performance.now() - t;
  peerDb.close();

  const load = median(page.loads), peerLoad = median(peerLoads);
  console.log(`load ${page.size}/${peerSize} transcripts of ${LINES} lines (median of ${ROUNDS}): page ${load.toFixed(0)} ms, ` +
    `better-sqlite3 in node ${peerLoad.toFixed(0)} ms, ratio ${(load / peerLoad).toFixed(2)} (target <= 1.5)`);
  console.log(`${SAVES} autosave upserts of one transcript: page ${page.savesMs.toFixed(0)} ms, ` +
    `better-sqlite3 in node ${peerSaves.toFixed(0)} ms, ratio ${(page.savesMs / peerSaves).toFixed(2)} (target <= 1.5)`);
} finally {
  await app.stop();
  await environment.stop();
}
