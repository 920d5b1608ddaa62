// Goals and the side chat as a signed-in user meets them in the real app:
// the goals table with its status picker and deletion, a question answered in
// streamed Markdown while the model creates a goal through its tools, hostile
// answers shown inert, a link that leaves through the browser, and the goals
// as the user left them after a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { AppSession, poll, startMakerWithNavigation, testUser, treeNode as node, useApp } from './harness.mjs';

const KEY = 'sk-e2e-side-chat';
const ADA = testUser('tok-ada-goals');
const DAY = 24 * 3600 * 1000;
const goal = (UID, title, dueDate, status, assignee = '') => ({ UID, title, dueDate, status, createdDate: '2025-01-01T00:00:00.000Z', assignee });

const SEEDED = [
  goal('g-report', 'Ship the quarterly report', new Date(Date.now() + 3.5 * DAY).toISOString(), 'onTrack', 'Ada'),
  goal('g-portuguese', 'Learn Portuguese\nten words a day', '2023-12-30T14:07:25.549Z', 'notDoing'),
  goal('g-old', 'An idea from last year', new Date(Date.now() + 40 * DAY).toISOString(), 'done'),
];

let maker;
let chat;
let goalsFile;

before(async () => {
  maker = await startMakerWithNavigation([ADA], node('ListViewNavItem', 'goals', 'Goals', '/goals', 'flag_circle'));
  chat = await startChatFake({ apiKey: KEY });
});
after(async () => {
  await chat?.close();
  await maker?.close();
});

const fixture = useApp({
  keyring: true,
  prepare(environment) {
    environment.writeStore('.settings.dat', { 'api-endpoint': maker.url, 'api-key': KEY, 'gpt-model': 'gpt-4o' });
    environment.signIn(ADA);
    environment.env.OSTREL_CHAT_BASE_URL = chat.baseUrl;
    goalsFile = join(environment.appDirs.cache, 'save-goals-data.json');
    writeFileSync(goalsFile, JSON.stringify(SEEDED));
  },
});

const rows = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-testid=goals-table] tbody tr')].map((r) => ({
    id: r.dataset.goalId,
    goal: r.querySelector('[data-column=goal]').textContent,
    status: r.querySelector('button[aria-haspopup=listbox]').innerText.trim(),
    assignee: r.querySelector('[data-column=assignee]').innerText,
    due: r.querySelector('[data-column=due]').innerText,
  }))`);

const savedGoals = () => (existsSync(goalsFile) ? JSON.parse(readFileSync(goalsFile, 'utf8')) : []);

async function until(read, check, what) {
  const value = await poll(read, check);
  if (!check(value)) assert.fail(`${what}: ${JSON.stringify(value)}`);
  return value;
}

async function openGoals(app) {
  await app.waitFor("return document.querySelector('[data-node-key=goals] > button')", { timeout: 15000 });
  await app.click('[data-node-key=goals] > button');
  await app.waitFor("return document.querySelector('[data-testid=goals-page] tbody tr')");
}

const lastComment = (app) =>
  app.execute("return [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1)?.innerHTML ?? ''");

/** Asks a question through the form, as typed, and waits for the answer to settle. */
async function ask(app, question) {
  const before = await app.execute("return document.querySelectorAll('[data-testid=chat-comment]').length");
  await app.type('#comment', question + '\uE007');
  await app.waitFor(`return document.querySelectorAll('[data-testid=chat-comment]').length >= ${before + 2}`);
}

describe('goals and the side chat', () => {
  test('the goals view: newest due first, a status picked, a goal deleted, each saved', async () => {
    const { app } = fixture;
    await openGoals(app);
    assert.equal(await app.execute("return document.querySelector('[data-testid=goals-page] h1').innerText"), 'Goals');
    const shown = await rows(app);
    assert.deepEqual(
      shown.map((r) => [r.id, r.status, r.assignee]),
      [
        ['g-old', 'Done', 'You'],
        ['g-report', 'On track', 'Ada'],
        ['g-portuguese', 'Not Started', 'You'],
      ],
    );
    assert.equal(shown[1].due, 'in 3 days');
    assert.match(shown[2].due, / ago$/);
    assert.equal(shown[2].goal, 'Learn Portuguese\nten words a day');

    await app.click('tr[data-goal-id=g-report] button[aria-haspopup=listbox]');
    await app.waitFor("return document.querySelector('[role=listbox]')");
    await app.execute("document.querySelector('[role=listbox] [data-status=needsAttention]').dispatchEvent(new MouseEvent('mouseenter'))");
    await app.settled('[role=listbox]');
    await app.screenshot('goals-status-picker');
    await app.clickText('[role=listbox] [role=option]', 'At risk');
    await app.waitFor("return !document.querySelector('[role=listbox]')");

    await app.click('tr[data-goal-id=g-old] input[type=checkbox]');
    await app.clickText('button', 'Delete selected');
    await until(() => rows(app), (r) => r.length === 2, 'rows after the deletion');

    const saved = await until(savedGoals, (g) => g.length === 2 && g.some((x) => x.status === 'atRisk'), 'the goals file');
    assert.deepEqual(
      saved.map((g) => [g.UID, g.status]),
      [
        ['g-report', 'atRisk'],
        ['g-portuguese', 'notDoing'],
      ],
    );
  });

  test('a question answered in streamed Markdown while a goal is created through the tools', async () => {
    const { app } = fixture;
    // The table holds after its first row until the page shows it, so a busy machine cannot fold the rows into one.
    let release = () => {};
    const released = new Promise((resolve) => (release = resolve));
    chat.answer(
      {
        deltas: ['Let me add that goal for you.'],
        toolCalls: [
          {
            name: 'createGoals',
            arguments: {
              goals: [{ dueDate: new Date(Date.now() + 10 * DAY).toISOString(), title: 'Run a half marathon', status: 'onTrack' }],
            },
          },
        ],
      },
      {
        delayMs: 250,
        deltas: [
          'Here is how your week could look:\n\n',
          '| Day | Focus |\n|---|---|\n',
          '| Mon | Report draft |\n',
          '| Wed | Long run, 12 km |\n',
          '| Fri | Review with Ada |\n\n',
          '- Keep mornings free\n- **Protect** Friday afternoon',
        ],
        gate: { after: 3, until: released },
      },
    );
    await app.click('[data-testid=side-chat-tab]');
    await app.waitFor("return document.querySelector('[data-testid=side-chat]')");
    // Once the panel has slid in, the page gives it a column of its own.
    await app.waitFor(
      "return getComputedStyle(document.querySelector('[data-testid=main-page]')).gridTemplateColumns.endsWith(' 448px')",
    );
    assert.equal(
      await app.execute("return [...document.querySelectorAll('[data-testid=chat-comment]')].map((c) => c.innerText.trim()).join('|')"),
      "I'm here to support you in your role. How can I help?",
    );
    await app.execute(`
      window.__answers = [];
      new MutationObserver(() => {
        const text = [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1)?.innerText ?? '';
        if (window.__answers.at(-1) !== text) window.__answers.push(text);
      }).observe(document.querySelector('[data-testid=chat-activity]'), { subtree: true, childList: true, characterData: true });
    `);
    await ask(app, 'Please plan my week and add a goal to run a half marathon');
    try {
      await app.waitFor("return (window.__answers.at(-1) ?? '').includes('Report draft')", { timeout: 30000 });
    } finally {
      release();
    }
    await app.waitFor("return document.querySelector('[data-testid=chat-comment] table') && document.querySelectorAll('[data-testid=chat-comment] li').length === 2", { timeout: 15000 });

    const stages = await app.execute('return window.__answers');
    const looking = stages.findIndex((s) => s.includes('Looking up information'));
    const partial = stages.findIndex((s) => s.includes('Report draft') && !s.includes('Review with Ada'));
    assert.ok(looking >= 0 && partial > looking, JSON.stringify(stages));
    assert.match(await lastComment(app), /<em>Looking up information<\/em>|<table>/);
    assert.equal(
      await app.execute("return [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1).querySelector('table').innerText.replace(/\\s+/g, ' ').trim()"),
      'Day Focus Mon Report draft Wed Long run, 12 km Fri Review with Ada',
    );
    const tagsItem = await app.waitFor("return [...document.querySelectorAll('li[data-type=tags]')].at(-1)?.innerText");
    assert.match(tagsItem.replace(/\s+/g, ' ').trim(), /^Sorvane created goals .*Run a half marathon.* 1m ago$/);
    assert.deepEqual(
      await app.execute("return [...document.querySelectorAll('[data-testid=goal-tag]')].map((t) => t.textContent.trim())"),
      ['Ship the quarterly report', 'Learn Portuguese\nten words a day', 'Run a half marathon'],
    );
    // The service's avatars are not loaded over plain HTTP; the bundled ones stand in.
    await app.waitFor("return [...document.querySelectorAll('[data-testid=side-chat] img')].every((i) => i.complete)");
    await app.execute("const c = document.querySelector('[data-testid=side-chat] > div'); c.scrollTop = c.scrollHeight;");
    await app.settled('[data-testid=side-chat]');
    await app.screenshot('side-chat-table-and-goals');

    // What the model got back from the tool, and that the next question carries no tool messages.
    const toolAnswer = chat.requests.at(-1).body.messages.at(-1);
    assert.deepEqual([toolAnswer.role, toolAnswer.content], ['tool', '{"success":true}']);
    const created = await until(() => rows(app), (r) => r.length === 3, 'the goals view with the new goal');
    assert.deepEqual(created.map((r) => r.goal), ['Run a half marathon', 'Ship the quarterly report', 'Learn Portuguese\nten words a day']);

    chat.answer({ deltas: ['Good luck!'] });
    await ask(app, 'Thanks');
    await app.waitFor("return [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1).innerText.trim() === 'Good luck!'");
    assert.deepEqual(
      chat.requests.at(-1).body.messages.map((m) => m.role),
      ['system', 'assistant', 'user', 'assistant', 'user'],
    );
  });

  test('hostile answers are shown as inert text', async () => {
    const { app } = fixture;
    const answers = [
      '<script>window.__pwned = "script"</script>Script text',
      '<img src="x" onerror="window.__pwned = \'onerror\'">Broken image',
      '[Click me](javascript:window.__pwned=\'link\')',
      '<iframe src="https://evil.example/frame"></iframe>Frame text',
      '<form action="https://evil.example/steal"><input name="q" value="v"><button>Send</button></form>Form text',
      '<style>body { display: none }</style>Style text',
      '![chart](https://evil.example/pixel.png?q=the-users-notes)',
      '<a href="https://ok.example/" onclick="window.__pwned = \'click\'">A fine link</a>',
      '<svg><script>window.__pwned = "svg"</script></svg>SVG text',
      '<object data="https://evil.example/x.swf"></object><embed src="https://evil.example/y.swf">Embedded text',
      '<div style="position:fixed;inset:0;background:red">Overlay text</div>',
    ];
    for (const answer of answers) {
      chat.answer({ deltas: [answer.slice(0, 10), answer.slice(10)] });
      await ask(app, 'Show me');
      await app.waitFor(
        "return (document.querySelectorAll('[data-testid=chat-comment]').length && [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1).innerText.trim() !== '')",
      );
    }
    // The last answer has arrived whole once the fake has ended every stream and the page shows its end.
    await poll(() => chat.closes.length, (n) => n >= chat.requests.length);
    const found = await poll(() => app.execute(`
      const comments = [...document.querySelectorAll('[data-testid=chat-comment]')];
      const all = comments.flatMap((c) => [...c.querySelectorAll('*')]);
      return {
        pwned: window.__pwned ?? null,
        forbidden: all.filter((e) => /^(script|iframe|form|input|button|style|img|svg|object|embed|div)$/i.test(e.tagName)).map((e) => e.tagName),
        handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith('on') || a.name === 'style').map((a) => a.name)),
        hrefs: all.filter((e) => e.tagName === 'A').map((e) => e.getAttribute('href')),
        texts: [...document.querySelectorAll('li[data-role=assistant] [data-testid=chat-comment]')]
          .slice(-${answers.length})
          .map((c) => c.innerText.trim()),
        bodyShown: getComputedStyle(document.body).display !== 'none',
      };
    `), (f) => f.texts.at(-1) === 'Overlay text');
    assert.equal(found.pwned, null);
    assert.deepEqual(found.forbidden, []);
    assert.deepEqual(found.handlers, []);
    assert.ok(found.bodyShown);
    assert.deepEqual(
      found.hrefs.filter((h) => h !== '#'),
      [null, 'https://evil.example/pixel.png?q=the-users-notes', 'https://ok.example/'],
    );
    assert.deepEqual(found.texts, [
      'Script text',
      'Broken image',
      'Click me',
      'Frame text',
      'SendForm text',
      'Style text',
      'chart',
      'A fine link',
      'SVG text',
      'Embedded text',
      'Overlay text',
    ]);
    await app.screenshot('side-chat-hostile-answers');
  });

  test('a link in an answer opens in the browser and the app stays where it is', async () => {
    const { app } = fixture;
    chat.answer({ deltas: ['See [the training plan](https://plans.example/half-marathon?week=1).'] });
    await ask(app, 'Where is the plan?');
    await app.waitFor("return [...document.querySelectorAll('[data-testid=chat-comment]')].at(-1).querySelector('a')");
    await app.execute("[...document.querySelectorAll('[data-testid=chat-comment]')].at(-1).querySelector('a').scrollIntoView()");
    await app.clickText('[data-testid=chat-comment] a', 'the training plan');
    const links = await until(() => fixture.environment.openedUrls(), (l) => l.length > 0, 'the browser opened');
    assert.deepEqual(links, ['https://plans.example/half-marathon?week=1']);
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
    assert.ok(await app.execute("return document.querySelector('[data-testid=side-chat]') !== null"));

    await app.clickText('[data-testid=side-chat] button', 'Close panel');
    await app.waitFor(
      "return !document.querySelector('[data-testid=side-chat]') && getComputedStyle(document.querySelector('[data-testid=main-page]')).gridTemplateColumns.endsWith(' 0px')",
    );
  });

  test('after a restart the goals are as the user left them', async () => {
    const { environment } = fixture;
    await until(savedGoals, (g) => g.length === 3, 'the goals file with the created goal');
    await fixture.app.stop();
    fixture.app = await AppSession.start(environment);
    await fixture.app.openApp();
    await openGoals(fixture.app);
    const shown = await until(() => rows(fixture.app), (r) => r.length === 3, 'the goals after the restart');
    assert.deepEqual(
      shown.map((r) => [r.goal, r.status]),
      [
        ['Run a half marathon', 'On track'],
        ['Ship the quarterly report', 'At risk'],
        ['Learn Portuguese\nten words a day', 'Not Started'],
      ],
    );
  });
});
