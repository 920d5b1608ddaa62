// The calendar as a user meets it, in a zone west of UTC and in one east of
// it: the week on first opening with every item under its own day, months
// stepping, the calendar dialog (a tick, "Done", "Connect calendar"), the
// banner, and the popovers of an event and of a recording, whose "Open"
// hands the recording to the meeting chart and opens the meeting window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import Database from 'better-sqlite3';

import {
  addDays,
  calendarFixture,
  FIXTURE_CALENDARS,
  FIXTURE_PROVIDER,
  pairsOf,
  startMakerService,
  zonedInstant,
} from '../../../tools/fakes/maker-service.mjs';
import { poll, testUser, treeNode as node, useApp, writeToneMp3 } from './harness.mjs';

const ADA = testUser('tok-ada-calendar');
const [WORK, FAMILY] = FIXTURE_CALENDARS;
const EVENTS_PATH = '/api/private/providers/events';
const TREE = {
  nodes: [
    node('ListViewNav', 'main-navigation', '', '', '', [
      node('ListViewNavItem', 'calendar', 'Calendar', '/calendar', 'calendar-outline'),
      node('ListViewNavItem', 'calendar-settings', 'Calendar settings', '/calendar-settings', 'settings-outline'),
      node('ListViewNavInner', 'meetings', 'Meetings', '', 'mic-outline'),
    ]),
  ],
};
const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, file TEXT, rawOutput TEXT, editedOutput TEXT, name TEXT, ' +
  'status TEXT, duration REAL, meeting TEXT, eventId TEXT, fileExists BOOLEAN NOT NULL, notionMeetingId TEXT, output TEXT)';
const MINUTES = {
  title: 'Roadmap review',
  summary: 'We agreed on the spring roadmap.',
  sentiment: 'Upbeat',
  actionItems: ['Write the plan', 'Book the room', 'Send the notes', 'Ask finance'],
  followUp: [],
  arguments: [],
  mainPoints: ['Ship the calendar first'],
  stories: [],
  relatedTopics: ['Hiring', 'Budget'],
};

/** Today's date in a zone, as YYYY-MM-DD. */
const todayIn = (timeZone) => new Intl.DateTimeFormat('en-CA', { timeZone }).format(new Date());
const weekdayOf = (date) => new Date(date + 'T00:00:00Z').getUTCDay();
const mondayOf = (date) => addDays(date, -((weekdayOf(date) + 6) % 7));
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];
const titleOf = (date) => `${MONTHS[Number(date.slice(5, 7)) - 1]} ${date.slice(0, 4)}`;

function seedRecording(environment, path, date) {
  mkdirSync(join(environment.appDirs.cache, 'recordings'), { recursive: true });
  writeToneMp3(path);
  const db = new Database(join(environment.appDirs.config, 'mydata.db'));
  db.exec(CREATE);
  const lines = JSON.stringify(['[00:00:00.000 - 00:00:01.000] Roadmap line']);
  db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)').run(
    'id-roadmap',
    JSON.stringify({ blobUrl: null, originalPath: path }),
    lines,
    lines,
    'Roadmap review',
    'transcribed',
    1,
    JSON.stringify({ date, attendees: ['You', 'Ada'], recording: path, minutes: MINUTES }),
    null,
    'true',
    null,
    null,
  );
  db.close();
}

function calendarSuite(timeZone, short) {
  describe(`calendar in ${timeZone}`, () => {
    const today = todayIn(timeZone);
    const monday = mondayOf(today);
    const week = [0, 1, 2, 3, 4, 5, 6].map((n) => addDays(monday, n));
    const fixture = calendarFixture({ today, timeZone });
    let fake;
    let recordingPath;
    // The page's log lines reach a trace receiver: how the meeting chart is seen to act.
    let receiver;
    const traces = [];
    before(async () => {
      fake = await startMakerService({ users: [ADA] });
      fake.sidebar = TREE;
      fake.calendars = fixture.calendars;
      fake.events = fixture.events;
      receiver = createServer((req, res) => {
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => {
          traces.push(Buffer.concat(chunks));
          res.writeHead(200, { 'content-type': 'application/x-protobuf' });
          res.end();
        });
      });
      await new Promise((r) => receiver.listen(0, '127.0.0.1', r));
    });
    after(async () => {
      await fake.close();
      receiver.close();
    });
    const app = useApp({
      keyring: true,
      pulse: true,
      tz: timeZone,
      prepare(environment) {
        Object.assign(environment.env, {
          LOG_SERVICE_ENDPOINT: `http://127.0.0.1:${receiver.address().port}`,
          LOG_SERVICE_ORG_ID: 'org-e2e',
          LOG_SERVICE_DATASET: 'ostrel-e2e',
          LOG_SERVICE_TOKEN: 'xaat-00000000-0000-4000-8000-000000000000',
        });
        environment.writeStore('.settings.dat', { 'api-endpoint': fake.url });
        environment.signIn(ADA);
        recordingPath = join(environment.appDirs.cache, 'recordings', 'roadmap.mp3');
        seedRecording(environment, recordingPath, new Date(zonedInstant(timeZone, today, 14, 0)).toISOString());
      },
    });
    const page = () => app.app;
    const shot = (name) => page().screenshot(`calendar-${name}-${short}`);
    const eventRequests = () => fake.requestsTo(EVENTS_PATH);
    const weekItems = () =>
      page().execute(`return [...document.querySelectorAll('[data-testid=week-item]')].map((li) => ({
        date: li.dataset.date, text: li.textContent.trim(), row: li.style.gridRow, column: li.style.gridColumn }))`);
    const openDialog = async () => {
      await page().click('[data-testid=calendar-settings-button]');
      await page().waitFor("return document.querySelector('[data-testid=calendar-dialog]')");
      await page().settled('[data-testid=calendar-dialog]');
    };
    const clickDone = async () => {
      await page().click('[data-testid=calendar-dialog-done]');
      await page().waitFor("return !document.querySelector('[data-testid=calendar-dialog]')");
    };
    const tick = (id) =>
      page().execute(
        `const row = [...document.querySelectorAll('[data-testid=calendar-dialog] fieldset label')].find((l) => l.textContent.trim() === 'Calendar ' + arguments[0]);
         document.getElementById(row.htmlFor).click();`,
        [id],
      );

    test('"/calendar" shows the week on first opening, every item under its own day', async () => {
      await page().waitFor("return document.querySelector('[data-node-key=calendar] button')", { timeout: 15000 });
      // The stored (none) and then fetched events are in before the user looks.
      await poll(eventRequests, (requests) => requests.length > 0, { timeout: 15000 });
      await page().click('[data-node-key=calendar] button');
      await page().waitFor("return document.querySelectorAll('[data-testid=week-day]').length === 7");
      const header = await page().execute(
        "return [...document.querySelectorAll('[data-testid=week-day]')].map((d) => [d.dataset.date, d.dataset.today])",
      );
      assert.deepEqual(
        header.map(([d]) => d),
        week,
      );
      assert.deepEqual(
        header.filter(([, t]) => t === 'true').map(([d]) => d),
        [today],
      );
      const inWeek = fixture.expected.filter((e) => week.includes(e.date)).map((e) => e.summary);
      const items = await poll(weekItems, (shown) =>
        [...inWeek, 'Roadmap review'].every((summary) => shown.some((i) => i.text.startsWith(summary))));
      for (const expected of fixture.expected.filter((e) => week.includes(e.date))) {
        const item = items.find((i) => i.text.startsWith(expected.summary));
        assert.ok(item, `${expected.summary} is drawn: ${JSON.stringify(items)}`);
        assert.equal(item.date, expected.date, expected.summary);
        assert.equal(item.column, String(week.indexOf(expected.date) + 1), expected.summary);
      }
      const standup = items.find((i) => i.text.startsWith('Standup'));
      assert.equal(standup.row, '116 / 125');
      assert.match(standup.text, /9:30 AM — 10:15 AM/);
      const recording = items.find((i) => i.text.startsWith('Roadmap review'));
      assert.deepEqual([recording.date, recording.row], [today, '170 / 176']);
      assert.equal(await page().execute('return window.__pwned ?? null'), null);
      assert.equal(await page().execute("return document.querySelector('[data-testid=calendar-banner]')"), null);
      await page().settled('[data-testid=calendar-view]');
      await shot('week');
    });

    test('months step, and the days of the month shown are its own', async () => {
      await page().clickText('[role=group][aria-label="Time grain"] button', 'Month');
      await page().waitFor(
        "return document.querySelectorAll('[data-testid=month-wide] [data-testid=month-day]').length === 42",
      );
      const title = () =>
        page().execute("return document.querySelector('[data-testid=calendar-title]').textContent.trim()");
      const ownDays = () =>
        page().execute(
          "return [...document.querySelectorAll('[data-testid=month-wide] [data-testid=month-day]')].filter((d) => d.dataset.currentMonth === 'true').map((d) => d.dataset.date)",
        );
      const month = today.slice(0, 7);
      assert.equal(await title(), titleOf(today));
      const own = await ownDays();
      assert.equal(own[0], `${month}-01`);
      assert.ok(own.every((d) => d.startsWith(month)));
      const todayCell = await page().execute(
        `return document.querySelector('[data-testid=month-wide] [data-date="${today}"]').innerText`,
      );
      assert.match(todayCell, /Standup/);
      await page().resize(1500, 900);
      await page().waitFor('return window.innerWidth >= 1280');
      await page().settled('[data-testid=month-wide]');
      await shot('month-wide');

      const next = addDays(`${month}-01`, 40).slice(0, 7);
      await page().click('[data-testid=date-selector] button:last-child');
      await page().waitFor(
        `return document.querySelector('[data-testid=calendar-title]').textContent.trim() === ${JSON.stringify(titleOf(next + '-01'))}`,
      );
      await page().waitFor(
        `return document.querySelector('[data-testid=month-wide] [data-date="${next}-01"]')?.dataset.currentMonth === 'true'`,
      );
      assert.ok((await ownDays()).every((d) => d.startsWith(next)));
      await page().click('[data-testid=date-selector] button:first-child');
      await page().click('[data-testid=date-selector] button:first-child');
      const previous = addDays(`${month}-01`, -1).slice(0, 7);
      await page().waitFor(
        `return document.querySelector('[data-testid=calendar-title]').textContent.trim() === ${JSON.stringify(titleOf(previous + '-01'))}`,
      );
      await page().clickText('[data-testid=date-selector] button', 'Today');
      await page().waitFor(
        `return document.querySelector('[data-testid=calendar-title]').textContent.trim() === ${JSON.stringify(titleOf(today))}`,
      );

      // Quick steps back and forth end on the month shown.
      await page().waitFor(
        `return document.querySelector('[data-testid=month-wide] [data-date="${month}-01"]')?.dataset.currentMonth === 'true'`,
      );
      await page().resize(900, 800);
      await page().waitFor(
        "return getComputedStyle(document.querySelector('[data-testid=month-narrow]')).display !== 'none'",
      );
      await page().click(`[data-testid=month-narrow] [data-date="${today}"]`);
      assert.equal(
        await page().execute(
          `return document.querySelector('[data-testid=month-narrow] [data-date="${today}"]').getAttribute('aria-pressed')`,
        ),
        'true',
      );
      await page().settled('[data-testid=month-narrow]');
      await shot('month-narrow');
      await page().resize(1200, 800);
      await page().clickText('[role=group][aria-label="Time grain"] button', 'Week');
      await page().waitFor("return document.querySelectorAll('[data-testid=week-day]').length === 7");
    });

    test('a tick, then "Done": one events request with the new pairs', async () => {
      // The sidebar's calendar settings open the dialog over the week.
      await page().click('[data-node-key=calendar-settings] button');
      await page().waitFor("return document.querySelector('[data-testid=calendar-dialog]')");
      await page().waitFor("return document.querySelector('[data-testid=calendar-view]')?.dataset.grain === 'week'");
      await page().settled('[data-testid=calendar-dialog]');
      const rows = await page().execute(
        "return [...document.querySelectorAll('[data-testid=calendar-dialog] fieldset > div > div')].map((r) => r.innerText.trim().split('\\n').map((l) => l.trim()).filter(Boolean))",
      );
      assert.deepEqual(rows, [
        [`Calendar ${WORK}`, 'Google Calendar Connected'],
        [`Calendar ${FAMILY}`, 'Google Calendar Connected'],
      ]);
      await shot('dialog');
      const before = eventRequests().length;
      await tick(FAMILY);
      // Not a wait for a condition: a request must not follow within this moment.
      await sleep(300);
      assert.equal(eventRequests().length, before, 'a tick alone fetches nothing');
      await clickDone();
      await poll(eventRequests, (requests) => requests.length !== before);
      // Not a wait for a condition: a second request must not follow the first.
      await sleep(300);
      assert.deepEqual(
        eventRequests()
          .slice(before)
          .map((r) => pairsOf(r.path)),
        [`${FIXTURE_PROVIDER}|${WORK}`],
      );
      await page().waitFor(
        "return ![...document.querySelectorAll('[data-testid=week-item]')].some((li) => li.textContent.trim().startsWith('No id'))",
      );
    });

    test('"Connect calendar" opens the service\'s page in the browser; Escape closes the dialog', async () => {
      await openDialog();
      await page().clickText('[data-testid=calendar-dialog] button', 'Connect calendar');
      const expected = `${fake.url}/calendar/redirect/google?callbackUrl=${encodeURIComponent(fake.url + '/calendar')}`;
      await poll(
        () => app.environment.openedUrls(),
        (urls) => urls.includes(expected),
      );
      assert.deepEqual(app.environment.openedUrls(), [expected]);
      const before = eventRequests().length;
      await page().execute(
        "window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', key: 'Escape', bubbles: true }))",
      );
      await page().waitFor("return !document.querySelector('[data-testid=calendar-dialog]')");
      await poll(eventRequests, (requests) => requests.length !== before);
      assert.equal(eventRequests().length, before + 1);
    });

    test('with no calendar selected, the banner leads to the dialog', async () => {
      await openDialog();
      await tick(WORK);
      await clickDone();
      const text = await page().waitFor("return document.querySelector('[data-testid=calendar-banner]')?.innerText");
      assert.match(text, /You have not selected a calendar\.\s*Connect Calendar/);
      await page().settled('[data-testid=calendar-banner]');
      await shot('banner');
      await page().click('[data-testid=calendar-banner] button');
      await page().waitFor("return document.querySelector('[data-testid=calendar-dialog]')");
      await page().settled('[data-testid=calendar-dialog]');
      await tick(WORK);
      await tick(FAMILY);
      await clickDone();
      await page().waitFor("return !document.querySelector('[data-testid=calendar-banner]')");
      await page().waitFor(
        "return [...document.querySelectorAll('[data-testid=week-item]')].some((li) => li.textContent.trim().startsWith('Standup'))",
      );
    });

    test("an event's popover shows its labels and description; its texts stay text", async () => {
      await page().execute(
        "[...document.querySelectorAll('[data-testid=week-item] a')].find((a) => a.textContent.trim().startsWith('Standup')).click()",
      );
      await page().waitFor("return document.querySelector('[data-testid=calendar-popover]')");
      const rows = await page().execute(
        "return [...document.querySelectorAll('[data-testid=calendar-popover-rows] > [data-row]')].map((r) => r.dataset.row)",
      );
      assert.deepEqual(rows, ['Labels', 'Description']);
      assert.match(
        await page().execute("return document.querySelector('[data-testid=calendar-popover-when]').innerText"),
        /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d{1,2} 9:30 AM$/,
      );
      assert.equal(
        await page().execute("return document.querySelector('[data-testid=calendar-popover] [contenteditable]')"),
        null,
      );
      await page().settled('[data-testid=calendar-popover]');
      await shot('popover-event');
      await page().execute(
        "window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', key: 'Escape', bubbles: true }))",
      );
      await page().waitFor("return !document.querySelector('[data-testid=calendar-popover]')");

      const html = await page().execute(
        "return [...document.querySelectorAll('[data-testid=week-item] a')].find((a) => a.textContent.includes('Design <b>review</b>'))?.textContent.trim() ?? null",
      );
      if (html !== null) assert.match(html, /^<img src=x onerror="window.__pwned=1">Design <b>review<\/b>/);
      assert.equal(await page().execute('return window.__pwned ?? null'), null);
    });

    test('a recording\'s popover shows its minutes, and "Open" opens it in the meeting window', async () => {
      await page().execute(
        "[...document.querySelectorAll('[data-testid=week-item] a')].find((a) => a.textContent.trim().startsWith('Roadmap review')).click()",
      );
      await page().waitFor("return document.querySelector('[data-testid=calendar-popover][data-source=recording]')");
      const rows = await page().execute(
        "return [...document.querySelectorAll('[data-testid=calendar-popover-rows] > [data-row]')].map((r) => [r.dataset.row, r.innerText.trim()])",
      );
      assert.deepEqual(
        rows.map(([r]) => r),
        ['Labels', 'Description', 'Attendees', 'Sentiment', 'Summary', 'Main points', 'Action items', 'Related Topics'],
      );
      assert.equal(rows.find(([r]) => r === 'Main points')[1], 'Ship the calendar first');
      assert.match(
        rows.find(([r]) => r === 'Action items')[1],
        /1\.\s*Write the plan\s+2\.\s*Book the room\s+3\.\s*Send the notes\s+…/,
      );
      await page().settled('[data-testid=calendar-popover]');
      await shot('popover-recording');
      await page().clickText('[data-testid=calendar-popover] button', 'Open');
      await page().waitFor("return !document.querySelector('[data-testid=calendar-popover]')", { timeout: 20000 });
      const traced = (text) => traces.some((body) => body.includes(Buffer.from(text)));
      await poll(() => traced('[LOAD_MEDIA] Machine State'), Boolean, { timeout: 20000, interval: 200 });
      assert.ok(traced('[LOAD_MEDIA] Machine State'), 'the meeting chart took LOAD_MEDIA');
      assert.ok(traced(recordingPath), 'for the recording of the item');
      // The meeting window opens on its minutes.
      await page().waitFor(
        "return document.querySelector('[data-testid=meeting-window] [data-testid=minutes-title]')?.innerText === 'Roadmap review'",
        { timeout: 20000 },
      );
      await page().settled('[data-testid=meeting-window]');
      await shot('opened-recording');
      await page().click('[data-testid=close-meeting]');
      await page().waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 10000 });

      // The sidebar's link to the recording opens the same popover.
      if (
        (await page().execute(
          "return document.querySelector('[data-node-key=meetings] > button').getAttribute('aria-expanded')",
        )) !== 'true'
      ) {
        await page().click('[data-node-key=meetings] > button');
      }
      await page().waitFor(`return document.querySelector('[data-node-key="docs.${recordingPath}"] button')`);
      await page().settled(`[data-node-key="docs.${recordingPath}"] button`);
      await page().click(`[data-node-key="docs.${recordingPath}"] button`);
      const heading = await page().waitFor(
        "return document.querySelector('[data-testid=calendar-popover][data-source=recording] h2')?.textContent.trim()",
      );
      assert.equal(heading, 'Roadmap review');
      await page().clickText('[data-testid=calendar-popover] button', 'Cancel');
      await page().waitFor("return !document.querySelector('[data-testid=calendar-popover]')");
    });
  });
}

calendarSuite('America/Los_Angeles', 'la');
calendarSuite('Asia/Tokyo', 'tokyo');
