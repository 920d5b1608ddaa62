// Planning the day by voice in the real app: the dictation control on the
// goals view starts the live capture (the default ALSA device is a file of
// tone in the test's HOME, the speech model a generated one that hears the
// same words in any sound), shows the words as they are recognised, stops,
// and shows the plan the chat fake streams back, after the model created a
// goal through the data tool. Without a remembered device the device dialog
// comes up over the goals view first: "Cancel" closes the dictation, "Done"
// with the microphone lets it listen.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { startMakerService } from '../../../tools/fakes/maker-service.mjs';
import { installTestModel, poll, testUser, treeNode as node, toneMicrophone, useApp } from './harness.mjs';

const KEY = 'sk-e2e-dictation';
const ADA = testUser('tok-ada-dictation');
const TREE = {
  nodes: [
    node('ListViewNav', 'main-navigation', '', '', '', [
      node('ListViewTopNavItem', 'home', 'Home', '/home', 'home-outline'),
      node('ListViewNavItem', 'goals', 'Goals', '/goals', 'flag_circle'),
    ]),
  ],
};

/**
 * The speech model hears "Write the report" in any sound; the live capture
 * reads the default ALSA device: three seconds of tone from a file.
 */
function prepareSpeech(environment) {
  installTestModel(environment, '1.0', [' Write', ' the', ' report']);
  toneMicrophone(environment);
}

describe('planning the day by voice', () => {
  let maker;
  let chat;
  before(async () => {
    maker = await startMakerService({ users: [ADA] });
    maker.sidebar = TREE;
    chat = await startChatFake({ apiKey: KEY });
  });
  after(async () => {
    await maker.close();
    await chat.close();
  });

  const fixture = useApp({
    keyring: true,
    pulse: true,
    prepare(environment) {
      // The recorder lists the private microphone; the last one used is preselected.
      environment.writeStore('.settings.dat', {
        'api-endpoint': maker.url,
        'api-key': KEY,
        lastUsedDevice: environment.pulse.microphone,
      });
      environment.signIn(ADA);
      environment.env.OSTREL_CHAT_BASE_URL = chat.baseUrl;
      prepareSpeech(environment);
    },
  });

  test('start, the live words, stop, and the streamed plan', async () => {
    const { app } = fixture;
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]').innerText.includes('Goals')", {
      timeout: 15000,
    });
    await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Goals');
    await app.waitFor("return document.querySelector('[data-testid=dictation]')");
    await app.screenshot('dictation-closed');

    // The model first creates a goal through the data tool, then streams the plan.
    chat.answer(
      {
        toolCalls: [
          {
            name: 'createGoals',
            arguments: {
              goals: [
                {
                  title: 'Ship the quarterly report',
                  status: 'onTrack',
                  dueDate: new Date(Date.now() + 7 * 86400000).toISOString(),
                },
              ],
            },
          },
        ],
      },
      {
        delayMs: 30,
        deltas: [
          '## Tasks\n',
          '- Write the report\n',
          '- Send it to <b>Grace</b>\n',
          '## Events\n',
          '- 09:00 Focus block\n',
          '## Goals\n',
          '- Ship the quarterly report\n',
        ],
      },
    );
    // The device list arrives a moment after the settings; the button waits for nothing.
    // Not a wait for a condition: the page shows nothing when that list has
    // arrived, so a pause stands in for it.
    await sleep(1000);
    await app.click('[data-testid=dictation-start]');
    await app.waitFor("return document.querySelector('[data-testid=dictation-status]').innerText === 'Listening...'", {
      timeout: 15000,
    });
    await app.waitFor(
      "return document.querySelector('[data-testid=dictation-text]')?.innerText.includes('Write the report')",
      { timeout: 30000 },
    );
    await app.screenshot('dictation-listening');
    await app.click('[data-testid=dictation-stop]');

    await app.waitFor(
      "return document.querySelector('[data-testid=dictation-plan]')?.innerText.includes('Ship the quarterly report')",
      { timeout: 30000 },
    );
    // The stream has ended once the chart has left planning.
    await app.waitFor("return document.querySelector('[data-testid=dictation-status]').innerText !== 'Planning your day...'");
    const plan = await app.text('[data-testid=dictation-plan]');
    assert.match(
      plan,
      /^Tasks\s+Write the report\s+Send it to <b>Grace<\/b>\s+Events\s+09:00 Focus block\s+Goals\s+Ship the quarterly report\s*$/,
    );
    assert.equal(await app.execute("return document.querySelector('[data-testid=dictation-plan] b')"), null);
    assert.match(await app.text('[data-testid=dictation-text]'), /^(Write the report ?)+$/);
    await app.screenshot('dictation-plan');

    // createGoals added the goal to the goals view.
    const goalRows = await poll(
      () => app.execute(
        "return [...document.querySelectorAll('[data-testid=goals-table] [data-column=goal]')].map((c) => c.innerText.trim())",
      ),
      (goals) => goals.includes('Ship the quarterly report'),
    );
    assert.ok(goalRows.includes('Ship the quarterly report'), JSON.stringify(goalRows));

    // The day-planning request with the spoken words and the data tools, then the tool's answer.
    assert.equal(chat.requests.length, 2);
    const { messages, model, tools } = chat.requests[0].body;
    assert.equal(model, 'gpt-3.5-turbo');
    assert.deepEqual(
      messages.map((m) => m.role),
      ['user', 'system'],
    );
    assert.match(messages[0].content, /Transcript:\n\n(Write the report ?)+\n$/);
    assert.deepEqual(tools.map((t) => t.function.name).sort(), ['createGoals', 'getEvents', 'getGoals', 'getTasks']);
    assert.equal(chat.requests[0].headers.authorization, `Bearer ${KEY}`);
    const toolAnswer = chat.requests[1].body.messages.find((m) => m.role === 'tool');
    assert.deepEqual(JSON.parse(toolAnswer.content), { success: true });

    await app.click('[data-testid=dictation-close]');
    await app.waitFor(
      "return !document.querySelector('[data-testid=dictation-plan]') && !!document.querySelector('[data-testid=dictation-start]')",
    );
  });
});

describe('a dictation without a remembered device', () => {
  let maker;
  before(async () => {
    maker = await startMakerService({ users: [ADA] });
    maker.sidebar = TREE;
  });
  after(async () => {
    await maker.close();
  });

  const fixture = useApp({
    keyring: true,
    pulse: true,
    prepare(environment) {
      environment.writeStore('.settings.dat', { 'api-endpoint': maker.url, 'api-key': KEY });
      environment.signIn(ADA);
      prepareSpeech(environment);
    },
  });

  test('the device dialog over the goals view: "Cancel" closes the dictation, "Done" lets it listen', async () => {
    const { app, environment } = fixture;
    const settings = () => JSON.parse(readFileSync(join(environment.appDirs.data, '.settings.dat'), 'utf8'));
    await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]').innerText.includes('Goals')", {
      timeout: 15000,
    });
    await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Goals');
    await app.waitFor("return document.querySelector('[data-testid=dictation-start]')");

    await app.click('[data-testid=dictation-start]');
    await app.waitFor("return document.querySelector('[data-testid=device-dialog] select')", { timeout: 15000 });
    assert.equal(await app.text('[data-testid=dictation-status]'), 'Waiting for a recording device...');
    await app.click('[data-testid=device-cancel]');
    await app.waitFor("return !document.querySelector('[data-testid=device-dialog]')");
    await app.waitFor(
      "return !document.querySelector('[data-testid=dictation-close]') && document.querySelector('[data-testid=dictation-start]')?.disabled === false",
    );
    assert.equal(await app.text('[data-testid=dictation-status]'), 'Say what your day holds; Ostrel proposes a plan.');

    await app.click('[data-testid=dictation-start]');
    await app.waitFor("return document.querySelector('[data-testid=device-dialog] select')", { timeout: 15000 });
    await app.settled('[data-testid=device-dialog]');
    await app.screenshot('dictation-device-dialog');
    // "Done" without a choice does nothing.
    await app.click('[data-testid=device-done]');
    // Not a wait for a condition: the dialog must not act within this moment.
    await sleep(300);
    assert.equal(await app.text('[data-testid=dictation-status]'), 'Waiting for a recording device...');
    await app.click('[data-testid=device-dialog] select');
    await app.clickText('[data-testid=device-dialog] select option', environment.pulse.microphone);
    await app.waitFor(
      "const s = document.querySelector('[data-testid=device-dialog] select'); return s.options[s.selectedIndex]?.textContent === arguments[0]",
      { args: [environment.pulse.microphone] },
    );
    await app.click('[data-testid=device-done]');
    await app.waitFor("return !document.querySelector('[data-testid=device-dialog]')");
    await app.waitFor("return document.querySelector('[data-testid=dictation-status]').innerText === 'Listening...'", {
      timeout: 15000,
    });
    await app.waitFor(
      "return document.querySelector('[data-testid=dictation-text]')?.innerText.includes('Write the report')",
      { timeout: 30000 },
    );
    // The choice is remembered with the settings.
    assert.equal((await poll(settings, (s) => s.lastUsedDevice === environment.pulse.microphone)).lastUsedDevice,
      environment.pulse.microphone);

    await app.click('[data-testid=dictation-cancel]');
    await app.click('[data-testid=dictation-close]');
    await app.waitFor("return !document.querySelector('[data-testid=dictation-close]')");
  });
});
