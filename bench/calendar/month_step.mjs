#!/usr/bin/env node
// The month grid in the real app with 2,000 calendar events (from the fake
// maker's service) and 300 recordings (from mydata.db): from a click on
// "Next month" to the first frame painted after the new month's cells are
// in the page, p50 and p99 over 20 steps, each step more than the recompute
// throttle's 100 ms after the last. Beside it, in this process: the cell
// computation alone for the same months and data, and the throttle window,
// the most a step made within 100 ms of the last waits before its cells are
// computed.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import Database from 'better-sqlite3';
import { build } from 'vite';

import { addDays, startMakerService } from '../../tools/fakes/maker-service.mjs';
import { AppSession, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const EVENTS = 2000;
const RECORDINGS = 300;
const STEPS = 20;
const NODE_REPEATS = 20;
const THROTTLE_MS = 100;
const TZ = 'Europe/Berlin';
process.env.TZ = TZ;

const USER = {
  createdAt: '2025-01-01',
  deletedAt: '',
  email: 'bench@example.test',
  firstName: 'Bench',
  id: 'user-bench',
  idToken: 'tok-bench-calendar',
  lastName: 'User',
};

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const ms = (x) => `${x.toFixed(2)} ms`;

// ---- data: spread over the 22 months from the month before this one --------
const today = new Intl.DateTimeFormat('en-CA', { timeZone: TZ }).format(new Date());
const firstDay = addDays(today.slice(0, 8) + '01', -31).slice(0, 8) + '01';
const SPAN_DAYS = 22 * 30;
const two = (n) => String(n).padStart(2, '0');

const resources = [];
for (let i = 0; i < EVENTS; i++) {
  const day = addDays(firstDay, Math.floor((i * SPAN_DAYS) / EVENTS));
  const hour = 7 + (i % 12);
  resources.push(
    i % 25 === 0
      ? { id: `ev-${i}`, summary: `All day ${i}`, start: { date: day }, end: { date: addDays(day, 1) } }
      : {
          id: `ev-${i}`,
          summary: `Event ${i} with a title long enough to be cut`,
          description: 'Agenda',
          start: { dateTime: `${day}T${two(hour)}:${i % 2 ? '30' : '00'}:00+01:00` },
          end: { dateTime: `${day}T${two(hour + 1)}:00:00+01:00` },
        },
  );
}
const calendars = [
  {
    provider: { id: 'prov-bench' },
    calendars: [
      { id: 'cal-a', data: {} },
      { id: 'cal-b', data: {} },
    ],
  },
];
const providerEvents = [
  {
    id: 'prov-bench',
    c: [
      { id: 'cal-a', c: resources.slice(0, EVENTS / 2) },
      { id: 'cal-b', c: resources.slice(EVENTS / 2) },
    ],
  },
];

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, file TEXT, rawOutput TEXT, editedOutput TEXT, name TEXT, ' +
  'status TEXT, duration REAL, meeting TEXT, eventId TEXT, fileExists BOOLEAN NOT NULL, notionMeetingId TEXT, output TEXT)';

function recordingList(cacheDir) {
  const list = [];
  for (let i = 0; i < RECORDINGS; i++) {
    const day = addDays(firstDay, Math.floor((i * SPAN_DAYS) / RECORDINGS));
    const path = `${cacheDir}/recordings/bench-${i}.mp3`;
    list.push({
      id: `rec-${i}`,
      file: { blobUrl: null, originalPath: path },
      name: `Recording ${i}`,
      meeting: { date: `${day}T${two(9 + (i % 8))}:15:00.000Z`, attendees: ['You'], recording: path, minutes: null },
    });
  }
  return list;
}

function seed(file, list) {
  const db = new Database(file);
  db.exec(CREATE);
  const insert = db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
  db.transaction(() => {
    for (const t of list)
      insert.run(
        t.id,
        JSON.stringify(t.file),
        '[]',
        '[]',
        t.name,
        'transcribed',
        60,
        JSON.stringify(t.meeting),
        null,
        'true',
        null,
        null,
      );
  })();
  db.close();
}

// ---- the cell computation alone, in node --------------------------------------
async function cellsInNode(cacheDir) {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-cells-'));
  try {
    const result = await build({
      configFile: false,
      logLevel: 'silent',
      root: ROOT,
      build: {
        write: false,
        minify: false,
        ssr: true,
        lib: { entry: join(ROOT, 'bench/calendar/cells-entry.ts'), formats: ['es'] },
      },
      ssr: { noExternal: true },
    });
    const file = join(dir, 'cells.mjs');
    writeFileSync(file, (Array.isArray(result) ? result[0] : result).output[0].code);
    const { calendarDays, monthRange } = await import(pathToFileURL(file).href);
    // The events as the page holds them after the conversion.
    const events = resources.map((r) => ({
      providerId: 'prov-bench',
      calendarId: 'cal-a',
      description: r.summary,
      uid: r.id,
      location: null,
      notes: r.description ?? null,
      url: null,
      attendees: null,
      start: r.start.dateTime ?? r.start.date,
      end: r.end.dateTime ?? r.end.date,
    }));
    const transcripts = recordingList(cacheDir);
    const times = [];
    const now = new Date();
    for (let repeat = 0; repeat < NODE_REPEATS; repeat++) {
      for (let step = 1; step <= STEPS; step++) {
        const month = addDays(today.slice(0, 8) + '01', step * 31).slice(0, 8) + '15';
        const range = monthRange(month, now);
        const t0 = performance.now();
        const cells = calendarDays(range.start, range.end, events, transcripts, Number(month.slice(5, 7)) - 1, now);
        times.push(performance.now() - t0);
        if (cells.length !== 42) throw new Error('not 42 cells');
      }
    }
    return times;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- the real app ----------------------------------------------------------------
const fake = await startMakerService({ users: [USER] });
fake.calendars = calendars;
fake.events = providerEvents;
fake.sidebar = {
  nodes: [
    {
      kind: 'ListViewNav',
      key: 'main',
      label: '',
      link: '',
      icon: '',
      nodes: [
        {
          kind: 'ListViewNavItem',
          key: 'calendar',
          label: 'Calendar',
          link: '/calendar/month',
          icon: 'calendar-outline',
          nodes: [],
        },
      ],
    },
  ],
};
const environment = await startEnvironment({ tz: TZ });
environment.writeStore('.settings.dat', { 'api-endpoint': fake.url });
environment.writeStore('.user.dat', { item: USER, lastUpdated: null, nextUpdate: null, status: 'loaded' });
seed(join(environment.appDirs.config, 'mydata.db'), recordingList(environment.appDirs.cache));

let app;
try {
  const nodeTimes = await cellsInNode(environment.appDirs.cache);
  app = await AppSession.start(environment);
  await app.openApp();
  await app.waitFor("return document.querySelector('[data-node-key=calendar] button')", { timeout: 20000 });
  for (let i = 0; i < 200 && fake.requestsTo('/api/private/providers/events').length === 0; i++)
    await new Promise((r) => setTimeout(r, 100));
  await app.click('[data-node-key=calendar] button');
  await app.waitFor(
    "return document.querySelectorAll('[data-testid=month-wide] [data-testid=month-item]').length > 40",
    { timeout: 20000 },
  );
  // Each step: the click, the new month's cells in the page (seen by a
  // mutation observer), then the first frame painted after them. The peer is
  // the same wait for a frame after a change of one attribute.
  const result = await app.executeAsync(
    `
    const [steps, gap, done] = arguments;
    const next = document.querySelector('[data-testid=date-selector] button:last-child');
    const wide = document.querySelector('[data-testid=month-wide]');
    const firstOwnDay = () => wide.querySelector('[data-current-month=true]')?.dataset.date;
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const changed = (before) => new Promise((resolve) => {
      if (firstOwnDay() !== before) return resolve();
      const observer = new MutationObserver(() => {
        if (firstOwnDay() === before) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(wide, { subtree: true, childList: true, attributes: true });
    });
    const step = [], dom = [], frame = [];
    (async () => {
      for (let i = 0; i < steps; i++) {
        await new Promise((r) => setTimeout(r, gap));
        const before = firstOwnDay();
        const t0 = performance.now();
        next.click();
        await changed(before);
        const t1 = performance.now();
        await painted();
        const t2 = performance.now();
        step.push(t2 - t0);
        dom.push(t1 - t0);
        await new Promise((r) => setTimeout(r, gap));
        const t3 = performance.now();
        wide.dataset.benchTick = String(i);
        await painted();
        frame.push(performance.now() - t3);
      }
      done({ step, dom, frame });
    })().catch((e) => done(String(e)));
    `,
    [STEPS, THROTTLE_MS + 100],
  );
  if (typeof result === 'string') throw new Error(result);
  const pageTimes = result.step;
  console.log(`month grid, ${EVENTS} events and ${RECORDINGS} recordings, ${STEPS} month steps (Europe/Berlin)`);
  console.log(
    `  real app, step to grid painted: p50 ${ms(percentile(pageTimes, 50))}, p99 ${ms(percentile(pageTimes, 99))}`,
  );
  console.log(
    `    of which step to cells in the page: p50 ${ms(percentile(result.dom, 50))}, p99 ${ms(percentile(result.dom, 99))}`,
  );
  console.log(
    `    peer, one attribute changed to frame painted: p50 ${ms(percentile(result.frame, 50))}, p99 ${ms(percentile(result.frame, 99))}`,
  );
  console.log(`    every step: ${pageTimes.map((t) => t.toFixed(0)).join(' ')}`);
  console.log(
    `  cell computation alone (node, ${STEPS} months x ${NODE_REPEATS}): p50 ${ms(percentile(nodeTimes, 50))}, p99 ${ms(percentile(nodeTimes, 99))}`,
  );
  console.log(
    `  recompute throttle window: ${THROTTLE_MS} ms (the most a step within it waits before its cells are computed)`,
  );
  console.log(`  ratio, page p50 / node p50: ${(percentile(pageTimes, 50) / percentile(nodeTimes, 50)).toFixed(1)}x`);
} finally {
  await app?.stop();
  await environment.stop();
  await fake.close();
}
