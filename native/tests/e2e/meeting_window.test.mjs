// The meeting window as a user meets it in the real app: a meeting started
// from the new-item menu, its device chosen, lines arriving while sound
// plays, the stop, minutes from the chat fake, the minutes sent to the notes
// fake, playback from a line, a narrow window, a hit of the search palette
// opening it (and stopping a running recording once), and the delete that
// leaves nothing behind; and a start without a sound server, where "Devices"
// says there is no device and a new meeting that could not record is not kept.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import Database from 'better-sqlite3';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { startNotionFake } from '../../../tools/fakes/notion-service.mjs';
import {
  closeMeeting,
  exitsSoFar,
  installTestModel,
  KEYS,
  poll,
  ROOT,
  startMakerWithNavigation,
  testUser,
  treeNode as node,
  useApp,
} from './harness.mjs';

const SPEECH = join(ROOT, 'build/_deps/whisper-src/cpp/whisper.cpp/bindings/go/samples/jfk.wav');
const KEY = 'sk-e2e-meeting-window';
const NOTION_KEY = 'secret_e2e_meeting_window';
const WORD = 'Quokka';
const ADA = testUser('tok-ada-meeting');

const shown = (app, selector) => app.execute('return !!document.querySelector(arguments[0])', [selector]);
const tab = (app) => app.execute("return document.querySelector('[data-testid=meeting-window]')?.dataset.tab ?? null");
const toasts = (app) => app.execute("return [...document.querySelectorAll('[role=status]')].map((t) => t.innerText)");

/**
 * Waits until an overlay has left the page. One with a fade or a slide goes
 * once its animation has played, and that runs only as frames are drawn: a
 * busy machine draws the meeting window's first ones seconds apart.
 */
const gone = (app, selector) =>
  app.waitFor('return !document.querySelector(arguments[0])', { args: [selector], timeout: 60000 });

/** Opens the meeting window's menu once the window has finished sliding in (a click on a moving button lands beside it). */
async function openMeetingMenu(app) {
  await app.waitFor(
    "const w = document.querySelector('[data-testid=meeting-window]'); return w && !w.getAnimations({ subtree: true }).some((a) => a.effect?.getTiming().iterations !== Infinity)",
    { timeout: 10000 },
  );
  await app.click('[data-testid=meeting-controls] [aria-haspopup=menu]');
  await app.waitFor("return document.querySelector('[data-testid=recording-menu]')");
}

/** Control+F, the query typed, and a click on the hit of the recording at `id` (its path). */
async function openFromPalette(app, query, id) {
  await app.press(KEYS.control, 'f');
  await app.waitFor("return document.activeElement?.dataset.testid === 'search-input'");
  await app.type('[data-testid=search-input]', query);
  try {
    await app.waitFor('return document.querySelector(`[data-testid=search-hit][data-id="${arguments[0]}"]`)', {
      args: [id],
      timeout: 5000,
    });
  } catch (e) {
    const seen = await app.execute(
      "return [document.querySelector('[data-testid=search-input]')?.value, document.querySelector('[data-testid=search-hits]')?.dataset.query, [...document.querySelectorAll('[data-testid=search-hit]')].map((h) => [h.dataset.id, h.innerText.slice(0, 80)]), !!document.querySelector('[data-testid=search-empty]')]",
    );
    throw new Error(`${e.message}; looked for ${id}, saw ${JSON.stringify(seen)}`);
  }
  await app.click(`[data-testid=search-hit][data-id="${id}"]`);
  await gone(app, '[data-testid=search-palette]');
}

/** Plays the speech into a sink again and again until stopped. */
function playLoop(pulse, sink) {
  let player;
  let stopped = false;
  const next = () => {
    if (stopped) return;
    player = pulse.play(SPEECH, { sink });
    player.done.then(next);
  };
  next();
  return {
    stop() {
      stopped = true;
      player?.stop();
    },
  };
}

function savedRow(dbPath, name, column = 'name') {
  if (!existsSync(dbPath)) return undefined;
  const db = new Database(dbPath, { readonly: true, fileMustExist: true });
  try {
    return db.prepare(`SELECT * FROM transcript WHERE ${column} = ?`).get(name);
  } catch {
    return undefined;
  } finally {
    db.close();
  }
}

describe('a meeting in the meeting window', () => {
  let chat;
  let maker;
  let notion;
  before(async () => {
    chat = await startChatFake({ apiKey: KEY });
    notion = await startNotionFake({ apiKey: NOTION_KEY });
    maker = await startMakerWithNavigation([ADA], node('ListViewNavInner', 'meetings', 'Meetings', '', 'mic-outline'));
  });
  after(async () => {
    await chat?.close();
    await maker?.close();
    await notion?.close();
  });

  const fixture = useApp({
    pulse: true,
    keyring: true,
    prepare(env) {
      env.env.OSTREL_CHAT_BASE_URL = chat.baseUrl;
      env.env.OSTREL_NOTION_BASE_URL = notion.url;
      installTestModel(env, '2.5', [' Meeting', ' words']);
      // The keys move from the plain file to the keyring as the settings load.
      env.writeStore('.settings.dat', {
        'api-endpoint': maker.url,
        'api-key': KEY,
        'notion-key': NOTION_KEY,
        'gpt-model': 'gpt-3.5-turbo',
      });
      env.signIn(ADA);
      // The two confirmations of the run: "Delete recording?" for the
      // recording the palette stopped, then for the meeting.
      const answers = join(env.home, 'dialog-answers.json');
      writeFileSync(answers, JSON.stringify([true, true]));
      env.env.OSTREL_DIALOG_ANSWERS = answers;
    },
  });

  let meeting;

  test('new-item menu → "Start" → device → lines arrive → "Stop" → "Generate summary" → minutes, saved', async (t) => {
    const { app, environment } = fixture;
    await app.waitFor("return document.querySelector('[data-testid=home-page]')", { timeout: 15000 });
    await app.chooseMenuItem('[data-testid=new-item-menu]', 'Instant Meeting');
    await app.waitFor("return document.querySelector('[data-testid=new-meeting-popover]')");
    await app.clickText('[data-testid=new-meeting-popover] button', 'Start');

    // The window flies in with the device dialog over it.
    await app.waitFor("return document.querySelector('[data-testid=device-dialog] select')", { timeout: 15000 });
    await gone(app, '[data-testid=new-meeting-popover]');
    assert.equal(await tab(app), 'Transcription');
    assert.match(
      await app.text('[data-testid=device-dialog]'),
      /^Select a recording device\s+Note: After pressing done, click the "record" button again to record\./,
    );
    await app.settled('[data-testid=device-dialog]');
    await app.screenshot('meeting-device-dialog');
    // "Done" without a choice does nothing.
    await app.click('[data-testid=device-done]');
    // Not a wait for a condition: the dialog must not close within this moment.
    await sleep(300);
    assert.equal(await shown(app, '[data-testid=device-dialog]'), true);
    await app.selectOption('[data-testid=device-dialog] select', environment.pulse.microphone);

    const system = playLoop(environment.pulse, environment.pulse.sinks.system);
    const microphone = playLoop(environment.pulse, environment.pulse.sinks.microphone);
    try {
      await app.click('[data-testid=device-done]');
      await gone(app, '[data-testid=device-dialog]');
      await app.waitFor("return document.querySelector('[data-testid=stop-button]')?.disabled === false", {
        timeout: 15000,
      });
      // The microphone glows red and pulses while recording.
      const pulse =
        await app.execute(`const s = getComputedStyle(document.querySelector('[data-testid=meeting-controls] .recording-pulse'));
        return [s.color, s.animationDuration, s.animationIterationCount, s.animationDirection]`);
      assert.deepEqual(pulse, ['rgb(208, 33, 1)', '0.7s', 'infinite', 'alternate']);
      try {
        await app.waitFor("return document.querySelectorAll('[data-testid=transcript-line]').length > 0", {
          timeout: 30000,
        });
      } catch (e) {
        await app.screenshot('debug-no-lines');
        t.diagnostic(
          await app.execute("return document.querySelector('[data-testid=meeting-window]').outerHTML.slice(0, 3000)"),
        );
        t.diagnostic(app.logs.join('').split('\n').slice(-150).join('\n'));
        throw e;
      }
      await app.settled('[data-testid=meeting-window]');
      await app.screenshot('meeting-recording');
      await app.click('[data-testid=stop-button]');
      await app.waitFor("return document.querySelector('[data-testid=audio-player] audio')", { timeout: 60000 });
    } finally {
      system.stop();
      microphone.stop();
    }
    const lines = await app.execute(
      "return [...document.querySelectorAll('[data-testid=transcript-line]')].map((l) => l.innerText.replace(/\\s+/g, ' ').trim())",
    );
    t.diagnostic(`lines: ${JSON.stringify(lines)}`);
    for (const line of lines) assert.match(line, /^\d\d:\d\d:\d\d → \d\d:\d\d:\d\d Meeting words$/);
    assert.equal(await app.execute("return document.querySelector('[data-testid=record-button]').disabled"), true);

    const deltas = [
      '## Title\n',
      `${WORD} `,
      'planning\n',
      '## Summary\n',
      'The team met.\n',
      '## Action Items\n',
      '- Book the room\n',
      '- Send <img src=x onerror="window.hacked=1"> notes\n',
    ];
    chat.answer({ delayMs: 30, deltas });
    await app.clickText('[data-testid=meeting-controls] button', 'Generate summary');
    // Complete minutes make Summary the default tab.
    await app.waitFor("return document.querySelector('[data-testid=minutes-title]')?.innerText === arguments[0]", {
      args: [`${WORD} planning`],
      timeout: 30000,
    });
    assert.equal(await tab(app), 'Summary');
    await app.waitFor(
      "return [...document.querySelectorAll('[data-testid=meeting-controls] button')].some((b) => b.innerText.trim() === 'Regenerate Summary')",
    );
    const minutes = await app.text('[data-testid=summary-pane]');
    t.diagnostic(`minutes: ${JSON.stringify(minutes)}`);
    assert.match(minutes, /Action items\s+Book the room\s+Send .*notes/);
    assert.equal(await app.execute("return document.querySelectorAll('[data-testid=summary-pane] img').length"), 0);
    assert.equal(await app.execute('return window.hacked ?? null'), null);
    assert.equal(chat.requests.length, 1);
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('meeting-summary');

    const dbPath = join(environment.appDirs.config, 'mydata.db');
    const name = await app.execute("return document.querySelector('[data-testid=meeting-title]').innerText");
    assert.match(name, /^new-\d+$/);
    const row = await poll(
      () => savedRow(dbPath, name),
      (saved) => saved && String(saved.meeting).includes(WORD),
    );
    assert.ok(row && String(row.meeting).includes(WORD), 'the meeting was saved with its minutes');
    meeting = { id: row.id, name, path: JSON.parse(row.file).originalPath, rawOutput: JSON.parse(row.rawOutput) };
    assert.equal(meeting.rawOutput.length, lines.length);

    // The sidebar lists it under its minutes' title.
    await app.waitFor(
      `return [...document.querySelectorAll('[data-node-key^="docs."]')].some((e) => e.innerText.includes('${WORD} planning'))
      || (document.querySelector('[data-node-key=meetings] > button')?.click(), false)`,
      { timeout: 10000 },
    );
  });

  test('the other tabs and the menu', async () => {
    const { app } = fixture;
    await app.clickText('[data-testid=tabs] button', 'Event');
    // A new meeting's event has no times yet: no date, and " to " between two empty times.
    assert.deepEqual(
      await app.execute(
        "return ['event-date', 'event-times'].map((id) => document.querySelector(`[data-testid=${id}]`).textContent)",
      ),
      ['', ' to '],
    );
    assert.match(await app.text('[data-testid=event-card]'), /New Event[\s\S]*New Event[\s\S]*View in Calendar/);
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('meeting-event');
    await app.clickText('[data-testid=tabs] button', 'Transcription');
    await app.waitFor("return document.querySelector('[data-testid=meeting-window]')?.dataset.tab === 'Transcription'");
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('meeting-transcription');
    await openMeetingMenu(app);
    const menuEntries =
      "return [...document.querySelectorAll('[data-testid=recording-menu] > *')].map((e) => [e.innerText.trim(), e.getAttribute('aria-disabled')])";
    // A transcription pass started while recording runs on after the stop
    // (on a busy machine for a minute or more), and "Redo transcription" is
    // offered only once it and its settling time have ended.
    const entries = await poll(
      () => app.execute(menuEntries),
      (seen) => seen.some(([label, disabled]) => label === 'Redo transcription' && disabled === 'false'),
      { timeout: 240000, interval: 250 },
    );
    assert.deepEqual(entries, [
      ['Real-time transcribing', null],
      ['Regenerate Summary', 'false'],
      ['Redo transcription', 'false'],
      ['Send to Notion', 'false'],
      ['Delete recording', 'false'],
    ]);
    await app.settled('[data-testid=recording-menu]');
    await app.screenshot('meeting-menu');
    await app.click('[data-menu-backdrop]');
    await gone(app, '[data-testid=recording-menu]');
  });

  test('"Send to Notion" in the menu writes the minutes to the notes service and keeps the page id', async () => {
    const { app, environment } = fixture;
    await openMeetingMenu(app);
    await app.clickText('[data-testid=recording-menu] [role=menuitem]', 'Send to Notion');
    // The menu stays open and its entry follows the export.
    await app.waitFor(
      "return [...document.querySelectorAll('[data-testid=recording-menu] [role=menuitem]')].some((e) => e.innerText.trim() === 'Re-send to Notion')",
      { timeout: 20000 },
    );
    const [page, ...items] = notion.requestsTo('POST', '/v1/pages/').map((r) => r.body);
    assert.equal(page.parent.database_id, 'db-events-new', 'the meeting goes to the newest "Events" database');
    assert.deepEqual(page.properties.Attendees, [{ object: 'user', id: 'user-you' }]);
    assert.deepEqual(
      items.map((b) => b.properties.title[0].text.content),
      ['Book the room', 'Send <img src=x onerror="window.hacked=1"> notes'],
    );
    const pageId = [...notion.pages.values()].find((p) => p.parent.database_id === 'db-events-new')?.id;
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    const row = await poll(
      () => savedRow(dbPath, meeting.id, 'id'),
      (saved) => saved?.notionMeetingId,
    );
    assert.equal(row.notionMeetingId, pageId);
    await app.click('[data-menu-backdrop]');
    await gone(app, '[data-testid=recording-menu]');
  });

  test('markup pasted into the title stays text, and the new name is saved', async () => {
    const { app, environment } = fixture;
    const pasted = '<b>Budget</b> <img src=x onerror="window.hacked=2">review';
    await app.click('[data-testid=meeting-title]');
    await app.execute(
      `const h = document.querySelector('[data-testid=meeting-title]'); h.focus();
       document.getSelection().selectAllChildren(h);
       document.execCommand('insertHTML', false, arguments[0]);`,
      [pasted],
    );
    // A click elsewhere ends the editing.
    await app.click('[data-testid=tabs]');
    const title = await app.execute(
      "const h = document.querySelector('[data-testid=meeting-title]'); return [h.textContent, h.children.length, document.activeElement === h]",
    );
    assert.equal(title[1], 0, 'no element in the title');
    assert.equal(title[2], false, 'the title lost the focus');
    assert.match(title[0], /Budget/);
    assert.equal(await app.execute('return window.hacked ?? null'), null);
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    const row = await poll(
      () => savedRow(dbPath, meeting.id, 'id'),
      (saved) => saved?.name === title[0],
      { timeout: 6000 },
    );
    assert.equal(row.name, title[0]);
  });

  test("a line's play button seeks the player", async () => {
    const { app } = fixture;
    // The user first drags the player near the end.
    await app.executeAsync(`const done = arguments[0]; const a = document.querySelector('[data-testid=audio-player] audio');
      const go = () => { a.currentTime = Math.max(a.duration - 0.5, 0); a.addEventListener('seeked', () => done(null), { once: true }); };
      a.readyState >= 1 ? go() : a.addEventListener('loadedmetadata', go, { once: true });`);
    const last = meeting.rawOutput.length - 1;
    const seconds = (h, m, s) => Number(h) * 3600 + Number(m) * 60 + Number(s);
    const [, ...times] = meeting.rawOutput[last].match(
      /^\[(\d\d):(\d\d):(\d\d\.\d{3}) - (\d\d):(\d\d):(\d\d\.\d{3})\]/,
    );
    const [start, end] = [seconds(...times.slice(0, 3)), seconds(...times.slice(3))];
    const line = `[data-testid=transcript-line][data-line="${last}"]`;
    const button = `${line} [data-testid=line-play]`;
    // The line plays in real time (a few seconds), and a read from here can come
    // later than that on a busy machine: the player's events are kept in the
    // page as they happen, with the position at each.
    await app.execute(`const a = document.querySelector('[data-testid=audio-player] audio'); window.playerEvents = [];
      for (const type of ['seeked', 'play', 'pause']) a.addEventListener(type, () => window.playerEvents.push([type, a.currentTime]));`);
    const eventsSince = (n) => app.execute('return window.playerEvents.slice(arguments[0])', [n]);

    await app.click(button);
    const seek = await poll(
      () => eventsSince(0),
      (seen) => ['seeked', 'play'].every((type) => seen.some(([t]) => t === type)),
    );
    const landed = seek.find(([t]) => t === 'seeked');
    assert.ok(landed && landed[1] >= start && landed[1] < start + 1.5, JSON.stringify(seek));
    assert.ok(
      seek.some(([t]) => t === 'play'),
      JSON.stringify(seek),
    );

    // Once playback is inside the line, its button pauses the player. When the
    // line had ended before the click landed, the button played it from its
    // start again (a seek): then the pause is tried once more.
    const pausedInside = (seen) =>
      !seen.some(([t]) => t === 'seeked') && seen.some(([t, at]) => t === 'pause' && at > start && at < end);
    let outcome = [];
    for (let attempt = 0; attempt < 5 && !pausedInside(outcome); attempt++) {
      const where = await app.waitFor(
        `const a = document.querySelector('[data-testid=audio-player] audio');
         if (document.querySelector(arguments[0]).dataset.active === 'true' && !a.paused) return 'inside';
         return a.paused || a.currentTime >= arguments[1] ? 'past' : null`,
        { args: [line, end], timeout: 60000 },
      );
      const before = (await eventsSince(0)).length;
      await app.click(button);
      if (where === 'past') continue;
      outcome = await poll(
        () => eventsSince(before),
        (seen) => seen.some(([t]) => t === 'pause' || t === 'seeked'),
      );
    }
    assert.ok(pausedInside(outcome), JSON.stringify(outcome));
    assert.equal(await app.execute("return document.querySelector('[data-testid=audio-player] audio').paused"), true);
  });

  test('under 640 px the tabs become a drop-down whose empty entry returns to the default tab', async () => {
    const { app } = fixture;
    await app.resize(600, 800);
    await app.waitFor('return window.innerWidth <= 600');
    await app.settled('[data-testid=meeting-window]');
    assert.equal(
      await app.execute("return getComputedStyle(document.querySelector('[data-testid=tabs]')).display"),
      'none',
    );
    await app.selectOption('[data-testid=tab-select]', 'Transcription');
    assert.equal(await tab(app), 'Transcription');
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('meeting-narrow');
    await app.selectOption('[data-testid=tab-select]', '');
    assert.equal(await tab(app), 'Summary');
    await app.resize(1200, 800);
    await app.waitFor('return window.innerWidth > 1000');
  });

  test('Control+F, a hit clicked: the window opens on that meeting; while recording, the recording stops once', async () => {
    const { app, environment } = fixture;
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    const title = await app.text('[data-testid=meeting-title]');
    const shows = async (name) => {
      const seen = () =>
        app.execute(
          "return [document.querySelector('[data-testid=meeting-title]')?.innerText ?? null, document.querySelector('[data-testid=minutes-title]')?.innerText ?? null]",
        );
      const [shownName, minutesTitle] = await poll(seen, ([n, m]) => n === name && m === `${WORD} planning`);
      assert.deepEqual([shownName, minutesTitle], [name, `${WORD} planning`]);
    };
    await closeMeeting(app);
    await openFromPalette(app, WORD.toLowerCase(), meeting.path);
    await shows(title);

    // The recorder's streams are those beyond the sound server's own.
    const streams = async () =>
      (await environment.pulse.pactl('list', 'short', 'source-outputs')).split('\n').filter(Boolean).length;
    const idle = await streams();
    // A new meeting records with the device chosen before.
    await closeMeeting(app);
    await app.chooseMenuItem('[data-testid=new-item-menu]', 'Instant Meeting');
    await app.waitFor("return document.querySelector('[data-testid=new-meeting-popover]')");
    await app.clickText('[data-testid=new-meeting-popover] button', 'Start');
    await app.waitFor("return document.querySelector('[data-testid=stop-button]')?.disabled === false", {
      timeout: 15000,
    });
    const recording = await app.text('[data-testid=meeting-title]');
    await app.execute(`window.recorderStops = 0; const log = console.log;
      console.log = (...a) => { if (a[0] === 'Stopped recording:') window.recorderStops++; log(...a); };`);
    assert.match(recording, /^new-\d+$/);
    // The stop button may be ready a moment before the recorder's streams are.
    assert.ok((await poll(streams, (n) => n > idle)) > idle, 'the recorder is capturing');

    await openFromPalette(app, WORD.toLowerCase(), meeting.path);
    await shows(title);
    await app.settled('[data-testid=meeting-window]');
    await app.screenshot('meeting-opened-from-palette');
    assert.equal(await poll(streams, (n) => n <= idle), idle, 'the recorder ended');
    const row = await poll(
      () => savedRow(dbPath, recording),
      (saved) => saved?.duration,
    );
    assert.ok(row, 'the stopped recording was kept');
    assert.notEqual(row.status, 'error');
    // Not a wait for a condition: a second stop must not follow within this moment.
    await sleep(1000);
    assert.equal(await app.execute('return window.recorderStops'), 1);
    assert.deepEqual(await toasts(app), []);

    // The stopped recording goes, through its own window, so the meeting is the only one left.
    await closeMeeting(app);
    await app.waitFor(
      `return [...document.querySelectorAll('[data-node-key^="docs."] button')].some((b) => b.innerText.trim() === arguments[0])
      || (document.querySelector('[data-node-key=meetings] > button')?.click(), false)`,
      { args: [recording], timeout: 10000 },
    );
    await app.clickText('[data-node-key^="docs."] button', recording);
    await app.waitFor("return document.querySelector('[data-testid=calendar-popover-open]')", { timeout: 10000 });
    await app.click('[data-testid=calendar-popover-open]');
    await app.waitFor("return document.querySelector('[data-testid=meeting-title]')?.innerText === arguments[0]", {
      args: [recording],
      timeout: 10000,
    });
    const exits = await exitsSoFar(app);
    await openMeetingMenu(app);
    await app.click('[data-testid=delete-recording]');
    await gone(app, '[data-testid=meeting-window]');
    assert.equal(
      await poll(
        () => savedRow(dbPath, row.id, 'id'),
        (saved) => !saved,
      ),
      undefined,
    );
    await app.waitFor('return window.__exits > arguments[0]', { args: [exits], timeout: 20000 });
    await openFromPalette(app, WORD.toLowerCase(), meeting.path);
    await shows(title);
  });

  test('"Delete recording" closes the meeting and removes its row, search entry and files', async () => {
    const { app, environment, call } = fixture;
    const dbPath = join(environment.appDirs.config, 'mydata.db');
    // Derived files are named after the recording's file, whatever the meeting is called.
    const wav = join(environment.appDirs.cache, '16-bit-wav', `${meeting.name}-tmp.wav`);
    const leftovers = () =>
      [meeting.path, `${meeting.path}.qma`, `${meeting.path}.temp`, wav].filter((p) => existsSync(p));
    assert.ok(leftovers().includes(meeting.path), 'the recording is on disk before the delete');
    assert.ok(leftovers().includes(wav), 'its converted copy too');
    await openMeetingMenu(app);
    await app.click('[data-testid=delete-recording]');
    await gone(app, '[data-testid=meeting-window]');
    await poll(() => !savedRow(dbPath, meeting.id, 'id') && leftovers().length === 0, Boolean);
    assert.equal(savedRow(dbPath, meeting.id, 'id'), undefined);
    assert.deepEqual(leftovers(), []);
    const found = await call('search_transcripts', { queryStr: WORD.toLowerCase(), limit: 10 });
    assert.equal(found.ok, true, found.error);
    assert.deepEqual(found.value, []);
    assert.equal(await app.execute(`return [...document.querySelectorAll('[data-node-key^="docs."]')].length`), 0);
    assert.deepEqual(await toasts(app), []);
    await app.screenshot('meeting-deleted');
  });
});

describe('a start without a sound server', () => {
  const fixture = useApp({});

  test('shows no error; "Devices" opens the dialog saying there is none, and Cancel closes it', async () => {
    const { app } = fixture;
    // Start-up has finished once its listing of the devices has failed (a warning, not an error).
    await poll(
      () => app.logs.join(''),
      (logs) => logs.includes('Could not list recording devices'),
      { timeout: 20000 },
    );
    assert.deepEqual(await toasts(app), [], 'nothing went wrong that the user should hear of');
    await app.clickText('[data-testid=sidebar-tree] button', 'Devices');
    await app.waitFor("return document.querySelector('[data-testid=no-devices]')", { timeout: 10000 });
    assert.equal(await app.text('[data-testid=no-devices]'), 'No recording devices found');
    await app.settled('[data-testid=device-dialog]');
    await app.screenshot('device-dialog-empty');
    await app.click('[data-testid=device-cancel]');
    await gone(app, '[data-testid=device-dialog]');
    // The chart is free again: a new meeting opens its window.
    await app.chooseMenuItem('[data-testid=new-item-menu]', 'Voice Memo');
    await app.waitFor("return document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });
    await app.waitFor("return document.querySelector('[data-testid=no-devices]')", { timeout: 10000 });
    await app.click('[data-testid=device-cancel]');
    await app.waitFor("return document.querySelector('[data-testid=record-button]')?.disabled === false");
    // Saved like any new meeting while its window is open ...
    const dbPath = join(fixture.environment.appDirs.config, 'mydata.db');
    const name = await app.text('[data-testid=meeting-title]');
    assert.match(name, /^new-\d+$/);
    assert.ok(await poll(() => savedRow(dbPath, name), Boolean), 'the new meeting is saved while open');
    await app.click('[data-testid=close-meeting]');
    await gone(app, '[data-testid=meeting-window]');
    // ... and not kept once it closes without a recording.
    assert.equal(
      await poll(
        () => savedRow(dbPath, name),
        (row) => !row,
      ),
      undefined,
    );
    // The device list's failure was told; a duration of nothing is not.
    assert.deepEqual(
      (await toasts(app)).filter((t) => /duration/i.test(t)),
      [],
    );
  });
});
