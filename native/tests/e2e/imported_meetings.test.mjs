// Meetings made from files dropped in from Downloads, across restarts, as a
// user meets them: they play and transcribe after the app starts again; one
// whose file was moved or deleted, or that was dropped in before the app
// kept a record of drops (an upgrade), says so and what to do; deleting a
// meeting makes the app let go of its file; the page itself never adds one.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import Database from 'better-sqlite3';

import {
  AppSession,
  BINARY,
  closeMeeting,
  installTestModel,
  openFromSidebar,
  poll,
  startMakerWithNavigation,
  testUser,
  treeNode as node,
  useApp,
  writeTone,
} from './harness.mjs';

const DRAG_SOURCE = join(BINARY, '..', 'tests', 'drag_source');
const ADA = testUser('tok-ada-imports');
const run = promisify(execFile);

const toasts = (app) => app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText.trim())");
const lines = (app) =>
  app.execute("return [...document.querySelectorAll('[data-testid=transcript-line]')].map((l) => l.innerText)");

/** The player once it knows the file or failed on it; null while it has nothing to play. */
const PLAYER = `const a = document.querySelector('[data-testid=audio-player] audio');
  if (!a || !a.currentSrc) return null;
  if (!(a.readyState >= 1 || a.error)) return null;
  return { duration: a.duration, error: a.error ? a.error.code : null, src: a.currentSrc };`;

function savedNames(dbPath) {
  if (!existsSync(dbPath)) return [];
  const db = new Database(dbPath, { readonly: true, fileMustExist: true });
  try {
    return db.prepare('SELECT name FROM transcript').all().map((r) => r.name);
  } catch {
    return [];
  } finally {
    db.close();
  }
}

describe('meetings made from dropped files, across restarts', () => {
  let maker;
  let downloads;
  const file = {};
  before(async () => {
    maker = await startMakerWithNavigation([ADA], node('ListViewNavInner', 'meetings', 'Meetings', '', 'mic-outline'));
  });
  after(() => maker?.close());

  const fixture = useApp({
    pulse: true,
    keyring: true,
    prepare(env) {
      installTestModel(env, '2.5', [' Spoken', ' words']);
      env.writeStore('.settings.dat', { 'api-endpoint': maker.url });
      env.signIn(ADA);
      downloads = join(env.home, 'Downloads');
      mkdirSync(downloads);
      for (const [key, name, seconds] of [
        ['sync', 'Team sync.mp3', 6],
        ['moved', 'Moved away.mp3', 4],
        ['old', 'Old import.mp3', 4],
      ]) {
        file[key] = join(downloads, name);
        writeTone(file[key], { frequency: 330, seconds, output: ['-c:a', 'libmp3lame', '-b:a', '64k'] });
      }
      // "Delete recording?" is answered yes.
      const answers = join(env.home, 'dialog-answers.json');
      writeFileSync(answers, JSON.stringify([true]));
      env.env.OSTREL_DIALOG_ANSWERS = answers;
    },
  });

  const record = () => join(fixture.environment.appDirs.config, 'granted-files.json');
  const recorded = () => (existsSync(record()) ? JSON.parse(readFileSync(record(), 'utf8')).files.map((f) => f.path) : []);

  async function restart() {
    await fixture.app.stop();
    fixture.app = await AppSession.start(fixture.environment);
    await fixture.app.openApp();
    await fixture.app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Meetings')", {
      timeout: 15000,
    });
  }

  async function drop(...paths) {
    await run(DRAG_SOURCE, ['100', '400', ...paths], { env: fixture.environment.env, timeout: 20000 });
  }

  async function closeMenu(app) {
    if (await app.execute("return !!document.querySelector('[data-menu-backdrop]')")) {
      await app.click('[data-menu-backdrop]');
      await app.waitFor("return !document.querySelector('[data-testid=recording-menu]')");
    }
  }

  /** Closes the meeting window (and its menu) and waits until the meeting has been left. */
  async function closeMeetingWindow(app) {
    await closeMenu(app);
    await closeMeeting(app);
  }

  async function redoTranscription(app) {
    await app.click('[data-testid=meeting-controls] [aria-haspopup=menu]');
    await app.waitFor("return document.querySelector('[data-testid=recording-menu]')");
    await app.clickText('[data-testid=recording-menu] [role=menuitem]', 'Redo transcription');
  }

  /** Waits for a toast reading `text`; answers every toast seen then. */
  const toastReading = (app, text) => poll(() => toasts(app), (t) => t.includes(text), { timeout: 30000 });

  test('dropped files play and transcribe after the app starts again', async () => {
    const { environment } = fixture;
    await fixture.app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Meetings')", {
      timeout: 15000,
    });
    await drop(file.sync, file.moved, file.old);
    // The shell keeps them (files only, exact paths); the page saves the meetings.
    assert.deepEqual(await poll(recorded, (r) => r.length === 3), [file.sync, file.moved, file.old]);
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    await poll(() => savedNames(dbPath), (n) => ['Team sync', 'Moved away', 'Old import'].every((x) => n.includes(x)));

    await restart();
    const app = fixture.app;
    await openFromSidebar(app, 'Team sync');
    const player = await app.waitFor(PLAYER, { timeout: 20000 });
    assert.equal(player.error, null, `the player failed on ${player.src}`);
    assert.ok(Math.abs(player.duration - 6) < 0.5, JSON.stringify(player));
    await redoTranscription(app);
    const shown = await poll(() => lines(app), (l) => l.length > 0, { timeout: 90000, interval: 250 });
    assert.match(shown[0] ?? `no line; toasts: ${JSON.stringify(await toasts(app))}`, /Spoken words/);
    await closeMenu(app);
    await app.screenshot('imported-after-restart');
    assert.deepEqual(await toasts(app), []);
    await closeMeetingWindow(app);
  });

  test('a dropped file moved away says so, for play and for "Redo transcription", and plays once it is back', async () => {
    const app = fixture.app;
    const elsewhere = join(fixture.environment.home, 'elsewhere.mp3');
    renameSync(file.moved, elsewhere);
    const gone = '"Moved away.mp3" was moved or deleted: drop it again';
    await openFromSidebar(app, 'Moved away');
    assert.deepEqual(await toastReading(app, gone), [gone]);
    assert.equal(await app.execute("return document.querySelector('[data-testid=audio-player] audio')?.getAttribute('src') ?? null"), null);
    await app.screenshot('imported-file-moved');
    await redoTranscription(app);
    const stopped = `Transcription stopped: ${gone}`;
    assert.ok((await toastReading(app, stopped)).includes(stopped));
    for (const text of await toasts(app)) assert.ok(text.length <= 100, text);
    await closeMeetingWindow(app);

    renameSync(elsewhere, file.moved);
    await poll(() => toasts(app), (t) => t.length === 0, { timeout: 15000 });
    await openFromSidebar(app, 'Moved away');
    const player = await app.waitFor(PLAYER, { timeout: 20000 });
    assert.equal(player.error, null, `the player failed on ${player.src}`);
    assert.deepEqual(await toasts(app), []);
    await closeMeetingWindow(app);
  });

  test('a file dropped in before the app kept a record of drops asks to be dropped again, and then plays', async () => {
    // As the previous version left it: the meeting is stored, the app never noted the file.
    await fixture.app.stop();
    const kept = JSON.parse(readFileSync(record(), 'utf8'));
    kept.files = kept.files.filter((f) => f.path !== file.old);
    writeFileSync(record(), JSON.stringify(kept));
    fixture.app = await AppSession.start(fixture.environment);
    await fixture.app.openApp();
    const app = fixture.app;
    const again = 'Ostrel can no longer open "Old import.mp3": drop it again';
    await openFromSidebar(app, 'Old import');
    assert.deepEqual(await toastReading(app, again), [again]);
    await app.screenshot('imported-before-the-record');
    await closeMeetingWindow(app);

    await drop(file.old);
    await poll(recorded, (r) => r.includes(file.old));
    await poll(() => toasts(app), (t) => t.length === 0, { timeout: 15000 });
    await openFromSidebar(app, 'Old import');
    const player = await app.waitFor(PLAYER, { timeout: 20000 });
    assert.equal(player.error, null, `the player failed on ${player.src}`);
    assert.deepEqual(await toasts(app), []);
    await closeMeetingWindow(app);
  });

  test('deleting a meeting lets go of its file; nothing the page calls adds one', async () => {
    const { app, call } = fixture;
    await openFromSidebar(app, 'Team sync');
    await app.click('[data-testid=meeting-controls] [aria-haspopup=menu]');
    await app.waitFor("return document.querySelector('[data-testid=recording-menu]')");
    await app.click('[data-testid=delete-recording]');
    await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
    assert.deepEqual(await poll(recorded, (r) => !r.includes(file.sync)), [file.moved, file.old]);
    assert.ok(existsSync(file.sync), 'the original stays where it was');
    assert.deepEqual(await call('plugin:media|file_state', { path: file.sync }), { ok: true, value: 'not allowed' });
    assert.equal((await call('plugin:fs|read_file', { path: file.sync })).ok, false);

    // Whatever the page asks, a file it was not given stays out of reach.
    const stranger = join(downloads, 'Private.mp3');
    writeTone(stranger, { seconds: 1, output: ['-c:a', 'libmp3lame', '-b:a', '32k'] });
    for (const [cmd, args] of [
      ['plugin:media|forget', { path: stranger }],
      ['plugin:media|stream_url', { path: stranger }],
      ['plugin:fs|write_text_file', { path: record(), data: JSON.stringify({ files: [{ path: stranger, real: stranger }] }) }],
      ['plugin:sql|load', { db: 'sqlite:granted-files.json' }],
    ]) {
      assert.equal((await call(cmd, args)).ok, cmd === 'plugin:media|forget', cmd);
    }
    assert.deepEqual(await call('plugin:media|file_state', { path: stranger }), { ok: true, value: 'not allowed' });
    assert.ok(!recorded().includes(stranger));
    assert.deepEqual(await toasts(app), []);
  });
});
