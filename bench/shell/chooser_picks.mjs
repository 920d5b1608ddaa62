#!/usr/bin/env node
// Picks in the real GTK file chooser, in a loop: the page asks for a file,
// the chooser stays open HOLD_MS (the page idle meanwhile, as while a user
// looks for the file), then xdotool types the path after Ctrl+L and presses
// Enter; between picks the page makes calls of every answer size. RUNS app
// starts of PICKS picks each; prints the picks answered and the crashes.
//   OSTREL_BINARY=build/ostrel node bench/shell/chooser_picks.mjs
// Needs xdotool (scripts/install-deps.sh installs it).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { AppSession, pickInChooser, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const PICKS = Number(process.env.PICKS ?? 4);
const HOLD_MS = Number(process.env.HOLD_MS ?? 12500);
const TITLE = 'Restore from backup';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const USE_PAGE = `
  const [file, done] = arguments;
  (async () => {
    const h = window.webkit.messageHandlers.ostrel;
    const call = async (cmd, args) => JSON.parse(await h.postMessage(JSON.stringify({ cmd, args })));
    for (let i = 0; i < 5; i++) {
      await call('plugin:fs|read_text_file', { path: file });
      await call('plugin:fs|exists', { path: file });
      await call('plugin:sql|select', { db: 'sqlite:mydata.db', query: 'SELECT 7 AS n', values: [] });
      await call('greet', { name: 'x'.repeat(5000) });
    }
    done('used');
  })().catch((e) => done('failed: ' + e));`;

const PICK = `
  const [title, done] = arguments;
  window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd: 'plugin:dialog|open', args: { title } }))
    .then((text) => done(JSON.parse(text)), (e) => done('failed: ' + e));`;

async function oneRun(run) {
  const environment = await startEnvironment({ windowManager: true });
  const file = join(environment.home, 'Documents', 'backup.json');
  mkdirSync(join(environment.home, 'Documents'));
  writeFileSync(file, '{"transcripts":[]}');
  let answered = 0;
  let crashed = false;
  let app;
  try {
    app = await AppSession.start(environment);
    await app.openApp();
    for (let pick = 0; pick < PICKS; pick++) {
      const asked = app.executeAsync(PICK, [TITLE]);
      asked.catch(() => {});
      await sleep(HOLD_MS);
      await pickInChooser(environment.env, TITLE, file);
      const got = await asked;
      if (got !== file) throw new Error(`pick ${pick + 1} answered ${JSON.stringify(got)}`);
      answered++;
      const used = await app.executeAsync(USE_PAGE, [file]);
      if (used !== 'used') throw new Error(`page use after pick ${pick + 1}: ${used}`);
    }
    await app.execute('return 1');
  } catch (e) {
    // A session that never started is no crash of a pick.
    crashed = Boolean(app) && /invalid session id|unknown error|ECONNREFUSED|session deleted|fetch failed/.test(String(e.message));
    console.log(`run ${run + 1}: ${crashed ? 'crashed' : 'failed'} after ${answered} picks: ${String(e.message).split('\n')[0]}`);
  } finally {
    await app?.stop().catch(() => {});
    await environment.stop();
  }
  return { answered, crashed };
}

let picks = 0;
let crashes = 0;
for (let run = 0; run < RUNS; run++) {
  const r = await oneRun(run);
  picks += r.answered;
  if (r.crashed) crashes++;
}
console.log(`real chooser, ${RUNS} runs of ${PICKS} picks held ${HOLD_MS} ms: ${picks} picks answered, ${crashes} runs crashed`);
