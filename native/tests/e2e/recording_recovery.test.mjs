// Recordings the app did not finish, and files it did not record, as a user
// meets them: a recording killed with the app comes back at the next start
// with its MP3, duration and transcript; a file dropped in from Downloads is
// transcribed by "Redo transcription" without anything written beside it,
// and a Matroska file dropped in plays.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import Database from 'better-sqlite3';

import {
  AppSession,
  BINARY,
  installTestModel,
  openFromSidebar,
  poll,
  ROOT,
  startMakerWithNavigation,
  testUser,
  treeNode as node,
  useApp,
  writeTone,
} from './harness.mjs';

const SPEECH = join(ROOT, 'build/_deps/whisper-src/cpp/whisper.cpp/bindings/go/samples/jfk.wav');
const DRAG_SOURCE = join(BINARY, '..', 'tests', 'drag_source');
const ADA = testUser('tok-ada-recovery');
const run = promisify(execFile);

const toasts = (app) => app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText)");
const lines = (app) =>
  app.execute("return [...document.querySelectorAll('[data-testid=transcript-line]')].map((l) => l.innerText)");

/** Seconds of audio ffprobe reads in a file; NaN when it cannot. */
function seconds(path) {
  try {
    return parseFloat(
      execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path]).toString(),
    );
  } catch {
    return NaN;
  }
}

function savedRow(dbPath, name) {
  if (!existsSync(dbPath)) return undefined;
  const db = new Database(dbPath, { readonly: true, fileMustExist: true });
  try {
    return db.prepare('SELECT * FROM transcript WHERE name = ?').get(name);
  } catch {
    return undefined;
  } finally {
    db.close();
  }
}

/** Process ids of `parent`'s children whose command is `name`. */
function children(parent, name) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(parent)]).toString();
  return out
    .split('\n')
    .map((l) => l.trim().split(/\s+/))
    .filter(([pid, comm]) => pid && comm === name)
    .map(([pid]) => Number(pid));
}

const alive = (pid) => existsSync(`/proc/${pid}`);

describe('recordings the app did not finish or did not make', () => {
  let maker;
  let downloads;
  let imported;
  let matroska;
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
      imported = join(downloads, 'Client call.mp3');
      writeTone(imported, { frequency: 330, seconds: 6, output: ['-c:a', 'libmp3lame', '-b:a', '64k'] });
      mkdirSync(join(env.home, 'Videos'));
      matroska = join(env.home, 'Videos', 'Design review.mkv');
      writeTone(matroska, { frequency: 550, seconds: 4, output: ['-c:a', 'libopus', '-b:a', '32k'] });
    },
  });

  test('a file dropped from Downloads is transcribed by "Redo transcription", and nothing is written beside it', async () => {
    const { app, environment } = fixture;
    // Dropped meetings are listed under the service's "Meetings" group.
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Meetings')", {
      timeout: 15000,
    });
    await run(DRAG_SOURCE, ['100', '400', imported], { env: environment.env, timeout: 20000 });
    await openFromSidebar(fixture.app, 'Client call');
    assert.match(await app.text('[data-testid=meeting-window]'), /No transcription\s+Get started by recording\./);
    await app.click('[data-testid=meeting-controls] [aria-haspopup=menu]');
    await app.waitFor("return document.querySelector('[data-testid=recording-menu]')");
    await app.clickText('[data-testid=recording-menu] [role=menuitem]', 'Redo transcription');
    // Converting and transcribing take a while on a busy machine.
    const shown = await poll(
      () => lines(app),
      (l) => l.length > 0,
      { timeout: 90000, interval: 250 },
    );
    assert.match(shown[0] ?? `no line; toasts: ${JSON.stringify(await toasts(app))}`, /Spoken words/);
    if (await app.execute("return !!document.querySelector('[data-menu-backdrop]')")) {
      await app.click('[data-menu-backdrop]');
      await app.waitFor("return !document.querySelector('[data-testid=recording-menu]')");
    }
    await app.screenshot('imported-file-transcribed');
    assert.deepEqual(readdirSync(downloads), ['Client call.mp3'], 'only the original is in Downloads');
    // Named after the file and its whole path, so a namesake from another folder keeps its own.
    assert.equal(
      readdirSync(join(environment.appDirs.cache, '16-bit-wav')).filter((n) =>
        /^Client call-[0-9a-f]{12}-tmp\.wav$/.test(n),
      ).length,
      1,
    );
    assert.deepEqual(await toasts(app), []);
    await app.click('[data-testid=close-meeting]');
    await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
  });

  test('a Matroska file dropped in plays in its meeting window', async () => {
    const { app, environment } = fixture;
    await run(DRAG_SOURCE, ['100', '400', matroska], { env: environment.env, timeout: 20000 });
    await openFromSidebar(app, 'Design review');
    const player = await app.waitFor(
      `const a = document.querySelector('[data-testid=audio-player] audio');
       if (!a || !(a.readyState >= 1 || a.error)) return null;
       return { duration: a.duration, error: a.error ? a.error.code : null, src: a.currentSrc };`,
      { timeout: 20000 },
    );
    assert.equal(player.error, null, `the player failed on ${player.src}`);
    assert.ok(Math.abs(player.duration - 4) < 0.5, JSON.stringify(player));
    // The loopback media server the player streams from names it as sound or video.
    const answer = await fetch(player.src, { headers: { Range: 'bytes=0-99' } });
    assert.equal(answer.status, 206);
    assert.equal(answer.headers.get('content-type'), 'video/x-matroska');
    await answer.arrayBuffer();
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('imported-matroska-player');
    assert.deepEqual(await toasts(app), []);
    await app.click('[data-testid=close-meeting]');
    await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
  });

  test('a recording killed with the app comes back at the next start: MP3, duration and transcript', async (t) => {
    const { environment } = fixture;
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    let app = fixture.app;
    const system = environment.pulse.play(SPEECH, { sink: environment.pulse.sinks.system });
    let name;
    let path;
    try {
      // A meeting just closed holds the chart a moment longer; a new one asked for meanwhile is dropped.
      const opened = await poll(
        async () => {
          if (await app.execute("return !!document.querySelector('[data-testid=meeting-window]')")) return true;
          await app.chooseMenuItem('[data-testid=new-item-menu]', 'Voice Memo');
          return false;
        },
        Boolean,
        { timeout: 20000, interval: 1500 },
      );
      assert.ok(opened, 'the new meeting opened');
      await app.waitFor("return document.querySelector('[data-testid=device-dialog] select')", { timeout: 15000 });
      await app.selectOption('[data-testid=device-dialog] select', environment.pulse.microphone);
      await app.click('[data-testid=device-done]');
      await app.waitFor("return document.querySelector('[data-testid=stop-button]')?.disabled === false", {
        timeout: 15000,
      });
      name = await app.text('[data-testid=meeting-title]');
      assert.match(name, /^new-\d+$/);
      path = join(environment.appDirs.cache, 'recordings', `${name}.mp3`);
      // Kill it some seconds in, once the side files hold that much.
      await poll(
        () => seconds(`${path}.temp/sys.wav`),
        (s) => s >= 6,
        { timeout: 30000, interval: 250 },
      );
      await poll(() => savedRow(dbPath, name), Boolean);

      const [ostrel] = children(app.driver.pid, 'ostrel');
      assert.ok(ostrel, 'the app runs under the driver');
      const [recorder] = children(ostrel, 'sondrel');
      assert.ok(recorder, 'the recorder runs under the app');
      process.kill(ostrel, 'SIGKILL');
      await poll(
        () => alive(recorder),
        (a) => !a,
        { timeout: 10000 },
      );
    } finally {
      system.stop();
    }
    assert.equal(existsSync(path), false, 'no MP3 was made');
    const side = seconds(`${path}.temp/sys.wav`);
    t.diagnostic(`killed with ${side.toFixed(2)} s in the side files`);
    await app.stop();

    // Other words from the next start on: the recovered transcript is the pass after the restart.
    installTestModel(environment, '2.5', [' After', ' restart']);
    app = fixture.app = await AppSession.start(environment);
    await app.openApp();
    const row = await poll(
      () => savedRow(dbPath, name),
      (r) => r?.duration > 0 && String(r.rawOutput).includes('After restart'),
      { timeout: 60000, interval: 250 },
    );
    assert.ok(row?.duration > 0, `the recovered row: ${JSON.stringify(row)}`);
    assert.ok(Math.abs(row.duration - side) < 1.2, `MP3 of ${row.duration} s from ${side} s of side files`);
    assert.equal(seconds(path), row.duration);
    assert.notEqual(row.status, 'error');
    assert.ok(existsSync(`${path}.qma`) && existsSync(`${path}.temp`), 'the side files stay, as after a stop');

    await openFromSidebar(app, name);
    await app.waitFor("return document.querySelector('[data-testid=audio-player] audio')", { timeout: 10000 });
    const shown = await poll(
      () => lines(app),
      (l) => l.length > 0,
    );
    assert.match(shown[0], /After restart/);
    await app.screenshot('recovered-recording');
    assert.deepEqual(await toasts(app), []);
  });
});
