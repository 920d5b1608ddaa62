// Faults a user may meet from the first moment, in the real app: a settings
// file that is not a JSON object (the app starts on defaults, says so once,
// and keeps the old file aside), a pointer click on the sidebar's search
// field (the palette opens and stays open), and minutes that cannot be
// written (no key: one error toast, the summary button back at rest, and the
// close button works).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import Database from 'better-sqlite3';

import { poll, UNREACHABLE_ENDPOINT, useApp } from './harness.mjs';

const DAMAGED = 'api-endpoint = http://127.0.0.1:9\n';
const NAME = 'wombat-briefing';

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';

function seedMeeting(environment) {
  const path = join(environment.appDirs.cache, 'recordings', `${NAME}.mp3`);
  const lines = JSON.stringify(['[00:00:00.000 - 00:00:04.000] The wombat briefing starts with the burrow plans.']);
  const db = new Database(join(environment.appDirs.config, 'mydata.db'));
  db.exec(CREATE);
  db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)').run(
    `id-${NAME}`, JSON.stringify({ blobUrl: null, originalPath: path }), lines, lines, NAME, 'transcribed', 4,
    JSON.stringify({ date: '2025-05-01T10:00:00.000Z', attendees: ['You'], recording: path, minutes: null }),
    null, 'true', null, null);
  db.close();
  return path;
}

const toasts = (app) => app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText.trim())");
const asideFiles = (environment) => readdirSync(environment.appDirs.data).filter((f) => f.startsWith('.settings.dat.'));

describe('a start with a damaged settings file', () => {
  let recording;
  const fixture = useApp({
    prepare(environment) {
      // No key is set; should a request go out all the same, nothing listens there.
      environment.env.OSTREL_CHAT_BASE_URL = `${UNREACHABLE_ENDPOINT}/v1`;
      writeFileSync(join(environment.appDirs.data, '.settings.dat'), DAMAGED);
      recording = seedMeeting(environment);
    },
  });

  test('the app starts on defaults, tells the user once, and keeps the damaged file aside', async () => {
    const { app, environment } = fixture;
    const shown = await poll(() => toasts(app), (t) => t.length > 0);
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.match(shown[0], /^Default settings in use: the damaged file was kept as \.settings\.dat\.\d{4}-\d\d-\d\dT[\d-]+Z\.aside/);
    const [aside] = asideFiles(environment);
    assert.equal(readFileSync(join(environment.appDirs.data, aside), 'utf8'), DAMAGED);
    assert.ok(shown[0].includes(aside.slice(0, 40)), 'the toast names the file');
    // The library and the sidebar loaded all the same.
    await app.waitFor("return document.querySelector('[data-testid=sidebar] input[type=search]')");
    await app.screenshot('startup-damaged-settings');
    // The defaults are written to a fresh file; the one set aside stays as it was.
    const settings = await poll(
      () => { try { return JSON.parse(readFileSync(join(environment.appDirs.data, '.settings.dat'), 'utf8')); } catch { return null; } },
      (s) => s !== null,
    );
    assert.equal(settings['user-name'], 'You');
    assert.deepEqual(asideFiles(environment), [aside]);
  });

  test('a pointer click on the sidebar search field opens the palette, and it stays open', async () => {
    const { app } = fixture;
    await app.click('[data-testid=sidebar] input[type=search]');
    await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
    // Long enough for a stray click-outside to have closed it.
    await sleep(500);
    assert.equal(await app.execute("return !!document.querySelector('[data-testid=search-palette]')"), true);
    await app.screenshot('palette-opened-by-click');
    const indexed = await fixture.call('add_transcripts', {
      documents: [{ id_str: recording, title_str: NAME, content_str: 'The wombat briefing starts with the burrow plans.',
        sentiment_str: '', summary_str: '', action_items_str: '', follow_up_str: '', arguments_str: '',
        related_topics_str: '', main_points_str: '', stories_str: '' }],
    });
    assert.equal(indexed.ok, true, indexed.error);
    await app.type('[data-testid=search-input]', 'wombat');
    await app.waitFor('return document.querySelector(`[data-testid=search-hit][data-id="${arguments[0]}"]`)', {
      args: [recording],
      timeout: 10000,
    });
    await app.click(`[data-testid=search-hit][data-id="${recording}"]`);
    await app.waitFor("return document.querySelector('[data-testid=meeting-title]')?.innerText === arguments[0]", {
      args: [NAME],
      timeout: 10000,
    });
  });

  test('minutes without a key: one error toast, the button back at rest, and the window closes', async () => {
    const { app } = fixture;
    await poll(() => toasts(app), (t) => t.length === 0);
    const button = '[data-testid=summarize-button]';
    await app.waitFor('return document.querySelector(arguments[0])?.disabled === false', { args: [button], timeout: 10000 });
    assert.equal((await app.text(button)).trim(), 'Generate summary');
    // The window slides in: a click before it rests lands beside the button.
    await app.settled('[data-testid=meeting-window]');
    await app.click(button);
    const shown = await poll(() => toasts(app), (t) => t.length > 0, { timeout: 20000 });
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.equal(shown[0], 'Minutes not written: no OpenAI key is stored. Add one in Settings.');
    await app.waitFor(
      'const b = document.querySelector(arguments[0]); return b && !b.disabled && b.innerText.trim() === "Generate summary"',
      { args: [button], timeout: 10000 },
    );
    await app.screenshot('summary-failed-at-rest');
    await app.settled('[data-testid=meeting-window]');
    await app.click('[data-testid=close-meeting]');
    await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
    // Whatever else was logged came within the one toast's debounce.
    assert.ok((await toasts(app)).length <= 1);
  });
});
