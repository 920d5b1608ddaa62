// The application's frame as its users meet it: a visitor sees the about
// page; a signed-in user the dashboard, the service's tree with their own
// recordings under "meetings", files dropped on the sidebar, the new-meeting
// popover and a narrow window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { BINARY, poll, testUser, treeNode as node, useApp, writeToneMp3 } from './harness.mjs';

const DRAG_SOURCE = join(BINARY, '..', 'tests', 'drag_source');
const run = promisify(execFile);

const shownView = (app) => app.waitFor("return document.querySelector('[data-testid=viewer-frame]')?.dataset.view");
const treeLines = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=sidebar-tree]').innerText.split('\\n').map((l) => l.trim()).filter(Boolean)",
  );

// A desktop has a sound server; without one the recorder lists no devices
// and the start-up says so in an error toast over the views.
describe('frame, signed out', () => {
  const fixture = useApp({ pulse: true });

  test('the home view shows the about page and the visitor tree', async () => {
    const { app } = fixture;
    assert.equal(await shownView(app), 'home');
    const text = await app.waitFor("return document.querySelector('[data-testid=about-page]')?.innerText");
    assert.match(text, /^Your daily productivity boost\s+Increase your focus and effectiveness/);
    assert.match(text, /Teleprompter[\s\S]*…And so much more!\s*$/);
    assert.deepEqual(await treeLines(app), ['About Ostrel', 'Devices', 'Settings']);
    await app.settled('[data-testid=about-page]');
    await app.screenshot('signed-out-about');
  });

  test('"Instant Meeting" opens the new-meeting popover, and "Cancel" closes it', async () => {
    const { app } = fixture;
    await app.chooseMenuItem('[data-testid=new-item-menu]', 'Instant Meeting');
    const text = await app.waitFor("return document.querySelector('[data-testid=new-meeting-popover]')?.innerText");
    assert.match(text, /New meeting\s+(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [A-Z][a-z]{2} \d{1,2} \d{1,2}:\d\d [AP]M\s+Title/);
    await app.settled('[data-testid=new-meeting-popover]');
    await app.screenshot('new-meeting-popover');
    await app.clickText('[data-testid=new-meeting-popover] button', 'Cancel');
    await app.waitFor("return !document.querySelector('[data-testid=new-meeting-popover]')");
  });
});

describe('frame, signed in', () => {
  const ADA = testUser('tok-ada-frame');
  let fake;
  let files;
  let home;
  before(async () => {
    fake = await startMakerService({ users: [ADA] });
    fake.sidebar = {
      nodes: [
        node('ListViewNav', 'main-navigation', '', '', '', [
          node('ListViewTopNavItem', 'home', 'Home', '/home', 'home-outline'),
          node('ListViewNavItem', 'calendar', 'Calendar', '/calendar', 'calendar-outline'),
          node('ListViewNavItem', 'goals', 'Goals', '/goals', 'flag_circle'),
          node('ListViewNavInner', 'meetings', 'Meetings', '', 'mic-outline'),
        ]),
        node('ListViewNav', 'configuration', '', '', '', [
          node('ListViewNavItem', 'configuration/settings', 'Settings', '/configuration/settings', 'settings-outline'),
        ]),
      ],
    };
  });
  after(() => fake.close());
  const fixture = useApp({
    keyring: true,
    pulse: true,
    prepare(environment) {
      home = environment.home;
      environment.writeStore('.settings.dat', { 'api-endpoint': fake.url });
      // A token left in the plain file moves to the keyring when it is read.
      environment.signIn(ADA);
      const downloads = join(home, 'Downloads');
      mkdirSync(join(downloads, 'Archive'), { recursive: true });
      files = ['Team sync.mp3', 'Design review.mp3', 'Late notes.mp3'].map((name) => {
        const path = join(downloads, name);
        writeToneMp3(path);
        return path;
      });
    },
  });

  const meetingItems = async (app) => {
    // The group starts closed after every redraw; open it to read its rows.
    if (
      (await app.execute(
        "return document.querySelector('[data-node-key=meetings] > button').getAttribute('aria-expanded')",
      )) !== 'true'
    ) {
      await app.click('[data-node-key=meetings] > button');
    }
    await app.waitFor(
      "const b = document.querySelector('[data-node-key=meetings] > button'); return b.getAttribute('aria-expanded') === 'true' || (b.click(), false)",
    );
    await app.settled('[data-node-key=meetings]');
    return app.execute(
      'return [...document.querySelectorAll(\'[data-node-key=meetings] [data-node-key^="docs."]\')].map((e) => e.innerText.trim())',
    );
  };

  test('the home view is the dashboard, its charts drawn a moment after the page', async () => {
    const { app } = fixture;
    assert.equal(
      await app.waitFor("return document.querySelector('[data-testid=home-page]') ? 'home' : ''", { timeout: 15000 }),
      'home',
    );
    assert.equal(await app.execute('return document.querySelectorAll("[data-testid=home-page] canvas").length'), 0);
    await app.waitFor('return document.querySelectorAll("[data-testid=home-page] canvas").length === 2', {
      timeout: 20000,
    });
    // The service's tree replaces the visitor's once it has been fetched.
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]').innerText.includes('Meetings')", {
      timeout: 15000,
    });
    assert.deepEqual(await treeLines(app), ['Home', 'Calendar', 'Goals', 'Meetings', 'Settings']);
    assert.equal(fake.requestsTo('/api/private/sidebar').at(-1).headers.authorization, `Bearer ${ADA.idToken}`);
    await app.settled('[data-testid=home-page]');
    await app.screenshot('home');
    // The dashboard scrolls inside the main column; the page itself never does.
    await app.execute("document.querySelector('[data-testid=meeting-list]').scrollIntoView()");
    await app.settled('[data-testid=meeting-list]');
    const frame = await app.execute(`return [document.scrollingElement.scrollTop,
      document.querySelector('[data-testid=main-page]').scrollTop, document.querySelector('[data-testid=viewer-frame]').scrollTop,
      document.querySelector('[data-testid=viewer-frame] > header').getBoundingClientRect().top]`);
    assert.deepEqual(frame, [0, 0, 0, 0], 'only the dashboard scrolled');
    await app.screenshot('home-lists');
    await app.execute("document.querySelector('[data-testid=home-page]').scrollTop = 0");
  });

  test('two files dragged onto the sidebar become two meetings; the same drag again adds none', async () => {
    const { app, environment } = fixture;
    const dragging = run(DRAG_SOURCE, ['--hold', '4000', '100', '400', files[0], files[1]], {
      env: environment.env,
      timeout: 20000,
    });
    // Read while the drag holds; the overlay goes with the drop.
    const overlay = await app.waitFor("return document.querySelector('[data-testid=drop-overlay]')?.innerText", { timeout: 10000 });
    await app.settled();
    await app.screenshot('sidebar-drop-overlay');
    assert.match(overlay, /Drop file to import/);
    await dragging;
    await app.waitFor("return !document.querySelector('[data-testid=drop-overlay]')");

    const expected = ['Team sync', 'Design review'].sort();
    const items = await poll(() => meetingItems(app), (shown) => shown.length >= 2);
    assert.deepEqual([...items].sort(), expected);
    await app.screenshot('sidebar-meetings');

    await run(DRAG_SOURCE, ['100', '400', files[0], files[1]], { env: environment.env, timeout: 20000 });
    // Not a wait for a condition: no meeting may be added within this moment.
    await sleep(500);
    assert.deepEqual([...(await meetingItems(app))].sort(), expected);
  });

  test('a file dropped over the main column, or a folder on the sidebar, adds nothing', async () => {
    const { app, environment } = fixture;
    await run(DRAG_SOURCE, ['600', '400', files[2]], { env: environment.env, timeout: 20000 });
    await run(DRAG_SOURCE, ['100', '400', join(home, 'Downloads', 'Archive')], {
      env: environment.env,
      timeout: 20000,
    });
    // Not a wait for a condition: nothing may be added within this moment.
    await sleep(500);
    const overlay = () => app.execute("return document.querySelector('[data-testid=drop-overlay]')");
    assert.equal(await poll(overlay, (shown) => shown === null), null);
    assert.deepEqual([...(await meetingItems(app))].sort(), ['Design review', 'Team sync']);
  });

  test('a narrow window keeps the sidebar and a main column of at least 400 pixels', async () => {
    const { app } = fixture;
    await app.resize(620, 800);
    await app.waitFor('return window.innerWidth <= 620');
    const widths = await app.execute(`return {
      sidebar: document.querySelector('[data-testid=sidebar]').getBoundingClientRect().width,
      main: document.querySelector('[data-testid=viewer-frame]').getBoundingClientRect().width,
      scrolled: document.scrollingElement.scrollWidth > window.innerWidth || document.body.scrollTop > 0,
    }`);
    assert.equal(widths.sidebar, 260);
    assert.ok(widths.main >= 400, JSON.stringify(widths));
    await app.settled('[data-testid=viewer-frame]');
    // The charts follow their area's new width once it has held for a moment.
    await app.waitFor(`return [...document.querySelectorAll('[data-testid=home-page] canvas')]
      .every((c) => Math.abs(c.getBoundingClientRect().width - c.closest('[_echarts_instance_]').getBoundingClientRect().width) < 1)`);
    await app.screenshot('narrow-window');
    await app.resize(1200, 800);
  });
});
