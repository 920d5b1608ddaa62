#!/usr/bin/env node
// The transcript pane in the real app with one meeting of 10,000 lines (from
// mydata.db): from the click on "Open" in the meeting's popover to the first
// frame painted with lines in the meeting window (the lines parsed on the
// way), then the frame intervals while a script scrolls the list, p50 and
// p99. Beside it, in the same page and run: the same lines drawn as a plain
// list of rows with the same markup (every row in the page), its first paint
// and the same scroll. Target: frame p99 within one 60 Hz frame (16.7 ms).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { startMakerService } from '../../tools/fakes/maker-service.mjs';
import { AppSession, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const LINES = Number(process.env.LINES ?? 10_000);
const SCROLL_FRAMES = 600;
const SCROLL_STEP_PX = 120;
const RUNS = Number(process.env.RUNS ?? 3);

const USER = {
  createdAt: '2025-01-01',
  deletedAt: '',
  email: 'bench@example.test',
  firstName: 'Bench',
  id: 'user-bench',
  idToken: 'tok-bench-pane',
  lastName: 'User',
};

const two = (n) => String(n).padStart(2, '0');
const code = (s) =>
  `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(Math.floor(s) % 60)}.${String(Math.round((s % 1) * 1000)).padStart(3, '0')}`;
const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (xs) => percentile(xs, 50);
const ms = (x) => `${x.toFixed(1)} ms`;

function seed(dbFile, recording, duration) {
  const raw = [];
  for (let l = 0; l < LINES; l++) {
    const start = l * 4.5;
    // Some lines wrap, so rows differ in height as they do in a meeting.
    const text =
      l % 7 === 0
        ? ` Line ${l}: a longer turn where someone walks through the plan, the numbers behind it, the risks they see and who should pick up which part before the next meeting, so it wraps onto a second line.`
        : ` Line ${l}: we went over the plan and who does what next week.`;
    raw.push(`[${code(start)} - ${code(start + 4.25)}]${text}`);
  }
  const db = new Database(dbFile);
  db.exec(
    'CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, file TEXT, rawOutput TEXT, editedOutput TEXT, name TEXT, ' +
      'status TEXT, duration REAL, meeting TEXT, eventId TEXT, fileExists BOOLEAN NOT NULL, notionMeetingId TEXT, output TEXT)',
  );
  db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)').run(
    'bench-pane',
    JSON.stringify({ blobUrl: null, originalPath: recording }),
    JSON.stringify(raw),
    JSON.stringify(raw),
    'Long meeting',
    'transcribed',
    // The file's own length: opening the meeting then changes nothing, so no save runs during the measurement.
    duration,
    JSON.stringify({ date: '2025-01-15T09:00:00.000Z', attendees: ['You'], recording, minutes: null }),
    null,
    'true',
    null,
    null,
  );
  db.close();
  return raw;
}

// In the page: scrolls `selector`'s element by a fixed step each frame and
// answers the intervals between frames.
const SCROLL = `
  const [selector, frames, step, done] = arguments;
  const el = document.querySelector(selector);
  // Every frame jumps; the pane's smooth scrolling would spread the jump over frames.
  el.style.scrollBehavior = 'auto';
  el.scrollTop = 0;
  const stamps = [];
  let n = 0;
  requestAnimationFrame(function tick(t) {
    stamps.push(t);
    if (n++ === frames) {
      const intervals = stamps.slice(1).map((x, i) => x - stamps[i]);
      return done({ intervals, top: el.scrollTop });
    }
    el.scrollTop += step;
    requestAnimationFrame(tick);
  });
`;

// In the page: the same rows as a plain list, every one of them in the page.
const PLAIN = `
  const [lines, done] = arguments;
  const t0 = performance.now();
  const host = document.createElement('div');
  host.id = 'plain-list';
  host.className = 'fixed inset-0 z-[100] overflow-y-auto bg-white';
  const two = (n) => String(n).padStart(2, '0');
  const clock = (s) => two(Math.floor(s / 3600)) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(Math.round(s % 60));
  const rows = document.createDocumentFragment();
  for (const l of lines) {
    const m = /^\\[(\\d\\d):(\\d\\d):(\\d\\d\\.\\d{3}) - (\\d\\d):(\\d\\d):(\\d\\d\\.\\d{3})\\](.*)$/.exec(l);
    const a = +m[1] * 3600 + +m[2] * 60 + +m[3], b = +m[4] * 3600 + +m[5] * 60 + +m[6];
    const row = document.createElement('div');
    row.className = 'grid grid-cols-1 gap-x-4 gap-y-1 px-4 py-2 sm:grid-cols-4';
    const left = document.createElement('div');
    left.className = 'flex items-center gap-x-2 whitespace-nowrap text-xs text-gray-500';
    const button = document.createElement('button');
    button.className = 'rounded-full text-gray-400';
    button.innerHTML = document.querySelector('[data-testid=line-play]').innerHTML;
    const range = document.createElement('span');
    range.className = 'tabular-nums';
    range.textContent = clock(a) + ' → ' + clock(b);
    left.append(button, range);
    const text = document.createElement('p');
    text.className = 'break-words text-sm text-gray-900 sm:col-span-3';
    text.textContent = m[7].trim();
    row.append(left, text);
    rows.append(row);
  }
  host.append(rows);
  document.body.append(host);
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done({ firstPaint: performance.now() - t0, rows: host.children.length });
    channel.port2.postMessage(null);
  });
`;

// Each run has a fresh home, and with it an empty media registry: the first
// player of a fresh account has the web process scan every GStreamer plugin
// before it paints again (seconds). A user pays that once; the runs share one
// registry, filled by a first run that opens the meeting and is reported apart.
const registryDir = mkdtempSync(join(tmpdir(), 'ostrel-bench-gst-'));

async function runOnce(maker, { openOnly = false } = {}) {
  const environment = await startEnvironment({ keyring: true });
  const recordings = join(environment.appDirs.cache, 'recordings');
  mkdirSync(recordings, { recursive: true });
  const recording = join(recordings, 'long-meeting.mp3');
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:duration=2',
    '-c:a',
    'libmp3lame',
    recording,
  ]);
  const duration = Number(
    execFileSync(
      'ffprobe',
      ['-i', recording, '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1:nokey=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    ),
  );
  const raw = seed(join(environment.appDirs.config, 'mydata.db'), recording, duration);
  environment.writeStore('.settings.dat', { 'api-endpoint': maker.url });
  environment.writeStore('.user.dat', { item: USER, lastUpdated: null, nextUpdate: null, status: 'loaded' });
  environment.env.GST_REGISTRY = join(registryDir, 'registry.bin');
  // APP_ENV="NAME=value NAME=value": more for the app's environment, to tell the display's part from the page's.
  for (const pair of (process.env.APP_ENV ?? '').split(/\s+/).filter(Boolean)) {
    const at = pair.indexOf('=');
    environment.env[pair.slice(0, at)] = pair.slice(at + 1);
  }
  const app = await AppSession.start(environment);
  try {
    // A slow list takes longer than the driver's usual 30 s to scroll through.
    await app.request('POST', '/timeouts', { script: 300_000 });
    await app.openApp();
    const item = `[data-node-key="docs.${recording}"] button`;
    // The group's rows fly in; a click lands once they are in place. On a
    // busy machine the list may be drawn anew between the read and the click.
    for (let attempt = 1; ; attempt++) {
      await app.waitFor(
        `return document.querySelector(arguments[0]) || (document.querySelector('[data-node-key=meetings] > button[aria-expanded=false]')?.click(), false)`,
        { args: [item], timeout: 20000 },
      );
      try {
        await app.settled(item, { timeout: 5000 });
        await app.click(item);
        break;
      } catch (e) {
        if (attempt === 5) throw e;
      }
    }
    await app.waitFor("return document.querySelector('[data-testid=calendar-popover-open]')");
    // The clock starts with the click itself, in the page.
    await app.execute(`window.__openedAt = null; document.addEventListener('click', (e) => {
      if (e.target.closest('[data-testid=calendar-popover-open]')) window.__openedAt = performance.now(); }, { capture: true, once: true });`);
    // The first frame that paints a line: the rows' arrival, the next frame, then the task after it.
    // On the way, when each part of the meeting window first appears: where the time goes.
    await app.execute(`window.__phases = {};
    window.__painted = new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        for (const [name, selector] of [['window', '[data-testid=meeting-window]'], ['pane', '[data-testid=transcript-scroller]']]) {
          if (window.__phases[name] === undefined && document.querySelector(selector)) window.__phases[name] = performance.now() - window.__openedAt;
        }
        if (!document.querySelector('[data-testid=transcript-line]')) return;
        window.__phases.line = performance.now() - window.__openedAt;
        seen.disconnect();
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - window.__openedAt);
          channel.port2.postMessage(null);
        });
      });
      seen.observe(document.body, { childList: true, subtree: true });
    });`);
    await app.click('[data-testid=calendar-popover-open]');
    const firstPaint = await app.executeAsync('window.__painted.then(arguments[0])');
    const phases = await app.execute('return window.__phases');
    const rendered = await app.execute("return document.querySelectorAll('[data-testid=transcript-line]').length");
    if (openOnly) return { firstPaint, phases, rendered };
    const virtual = await app.executeAsync(SCROLL, [
      '[data-testid=transcript-scroller]',
      SCROLL_FRAMES,
      SCROLL_STEP_PX,
    ]);
    const plain = await app.executeAsync(PLAIN, [raw]);
    const plainScroll = await app.executeAsync(SCROLL, ['#plain-list', SCROLL_FRAMES, SCROLL_STEP_PX]);
    // The floor of this display: the same scroll over a box as tall with nothing in it.
    await app.execute(`const h = document.getElementById('plain-list'); const height = h.scrollHeight; h.replaceChildren();
      const spacer = document.createElement('div'); spacer.style.height = height + 'px'; h.append(spacer);`);
    const emptyScroll = await app.executeAsync(SCROLL, ['#plain-list', SCROLL_FRAMES, SCROLL_STEP_PX]);
    // And with nothing of the page under it: the display alone.
    await app.execute("document.querySelector('[data-testid=main-page]').style.display = 'none'");
    const bareScroll = await app.executeAsync(SCROLL, ['#plain-list', SCROLL_FRAMES, SCROLL_STEP_PX]);
    return { firstPaint, phases, rendered, virtual, plain, plainScroll, emptyScroll, bareScroll };
  } finally {
    await app.stop();
    await environment.stop();
  }
}

const maker = await startMakerService({ users: [USER] });
maker.sidebar = {
  nodes: [
    {
      kind: 'ListViewNav',
      key: 'main',
      label: '',
      link: '',
      icon: '',
      nodes: [
        { kind: 'ListViewNavInner', key: 'meetings', label: 'Meetings', link: '', icon: 'mic-outline', nodes: [] },
      ],
    },
  ],
};
try {
  const cold = await runOnce(maker, { openOnly: true });
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await runOnce(maker, { openOnly: Boolean(process.env.OPEN_ONLY) }));
  const vFirst = median(runs.map((r) => r.firstPaint));
  const phase = (name) => ms(median(runs.map((r) => r.phases[name] ?? NaN)));
  console.log(
    `"Open" to lines painted, ${LINES.toLocaleString('en-US')} lines (median of ${RUNS} runs): ${ms(vFirst)}; on the way: ` +
      `meeting window in the page ${phase('window')}, transcript list ${phase('pane')}, first line ${phase('line')}; ` +
      `the first open of a fresh account (media registry empty) ${ms(cold.firstPaint)}`,
  );
  // OPEN_ONLY=1: the open alone, without the scroll and the plain list.
  if (!process.env.OPEN_ONLY) report(runs, vFirst);
} finally {
  await maker.close();
  rmSync(registryDir, { recursive: true, force: true });
}

function report(runs, vFirst) {
  const pFirst = median(runs.map((r) => r.plain.firstPaint));
  const vIntervals = runs.flatMap((r) => r.virtual.intervals);
  const pIntervals = runs.flatMap((r) => r.plainScroll.intervals);
  console.log(
    `transcript pane, ${LINES.toLocaleString('en-US')} lines, median of ${RUNS} runs in the real app under Xvfb`,
  );
  console.log(
    `first paint: virtualised ${ms(vFirst)} (click on "Open" to lines painted, parsing included, ${runs[0].rendered} rows in the page), ` +
      `plain list ${ms(pFirst)} (${runs[0].plain.rows} rows), ratio ${(vFirst / pFirst).toFixed(2)}`,
  );
  console.log(
    `scripted scroll, ${SCROLL_FRAMES} frames of ${SCROLL_STEP_PX} px: virtualised frame p50 ${ms(percentile(vIntervals, 50))}, ` +
      `p99 ${ms(percentile(vIntervals, 99))} (target <= 16.7 ms); plain list p50 ${ms(percentile(pIntervals, 50))}, ` +
      `p99 ${ms(percentile(pIntervals, 99))}; p99 ratio ${(percentile(vIntervals, 99) / percentile(pIntervals, 99)).toFixed(2)}`,
  );
  const eIntervals = runs.flatMap((r) => r.emptyScroll.intervals);
  const bIntervals = runs.flatMap((r) => r.bareScroll.intervals);
  console.log(
    `floors, the same scroll over an empty box as tall: over the meeting window p50 ${ms(percentile(eIntervals, 50))}, ` +
      `p99 ${ms(percentile(eIntervals, 99))}; with nothing of the page under it p50 ${ms(percentile(bIntervals, 50))}, ` +
      `p99 ${ms(percentile(bIntervals, 99))}`,
  );
  console.log(
    `scrolled to: virtualised ${runs.map((r) => r.virtual.top).join(', ')} px, plain ${runs.map((r) => r.plainScroll.top).join(', ')} px`,
  );
}
