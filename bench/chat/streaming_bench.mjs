#!/usr/bin/env node
// The side chat in the real app, streaming a 20 KB Markdown answer in 1,000
// pieces from the chat fake: the page's main-thread busy time while the
// answer streams and the time from the last piece's arrival to the paint
// that shows it, beside one render and sanitise of the final text (Markdown
// to sanitised HTML, inserted and laid out) in the same page.
//
// Busy time is the CPU time of the web process's main thread (JavaScript,
// style, layout and painting run there) from the question to the paint that
// shows the whole answer, read from /proc in clock ticks.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { startChatFake } from '../../tools/fakes/chat-service.mjs';
import { AppSession, ROOT, UNREACHABLE_ENDPOINT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { bundlePage } from '../../native/tests/e2e/page_bundle.mjs';

const KEY = 'sk-bench-chat';
const PIECES = 1000;
const REPEATS = 3;
const END = 'END-OF-ANSWER';

/** About 20 KB of Markdown: headings, paragraphs, lists and a table, cut into equal pieces. */
function answer() {
  const parts = [];
  for (let s = 1; parts.join('').length < 20_000 - 200; s++) {
    parts.push(`## Section ${s}\n\nThis is **paragraph ${s}**, with *emphasis*, \`code\` and a [link](https://example.com/${s}).\n`);
    parts.push(`- first point of ${s}\n- second point with more words in it\n- third point\n\n`);
    if (s % 5 === 0) parts.push(`| Day | Focus | Hours |\n|---|---|--:|\n| Mon | Item ${s} | 2 |\n| Tue | Review | 1 |\n\n`);
  }
  parts.push(`Done. ${END}`);
  const text = parts.join('');
  const size = Math.ceil(text.length / PIECES);
  return Array.from({ length: PIECES }, (_, i) => text.slice(i * size, (i + 1) * size)).filter(Boolean);
}

/** The web process of this run: the one whose environment names the run's home. */
function webProcess(home) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return pid;
    } catch {
      // gone, or not ours
    }
  }
  throw new Error('no web process found');
}

const TICK_MS = 10; // USER_HZ is 100 on Linux
/** CPU milliseconds the thread has used so far. */
function threadCpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

const environment = await startEnvironment({ keyring: true });
const fake = await startChatFake({ apiKey: KEY });
environment.env.OSTREL_CHAT_BASE_URL = fake.baseUrl;
environment.writeStore('.settings.dat', { 'api-endpoint': UNREACHABLE_ENDPOINT, 'api-key': KEY, 'gpt-model': 'gpt-4o' });
const page = await bundlePage(join(ROOT, 'bench/chat/page-entry.ts'), 'ChatBench');
const app = await AppSession.start(environment);
const pieces = answer();
const finalText = pieces.join('');

try {
  await app.openApp();
  await app.executeAsync(page + '\nwindow.ChatBench = ChatBench; arguments[arguments.length - 1](null);');
  // The page's own fetch, teed: when the stream's last bytes arrived.
  await app.execute(`
    const original = window.fetch;
    window.fetch = async (...args) => {
      const response = await original(...args);
      if (!String(args[0]?.url ?? args[0]).includes('/chat/completions') || !response.body) return response;
      const seen = new TransformStream({
        transform(chunk, controller) {
          window.__lastPieceAt = performance.now();
          controller.enqueue(chunk);
        },
      });
      return new Response(response.body.pipeThrough(seen), { status: response.status, headers: response.headers });
    };
  `);
  const pid = webProcess(environment.home);
  // The settings (and with them the key) load just after the page shows.
  await new Promise((r) => setTimeout(r, 2000));
  await app.click('[data-testid=side-chat-tab]');
  await app.waitFor("return document.querySelector('[data-testid=side-chat] #comment')");

  const busy = [];
  const lastToPaint = [];
  for (let i = 0; i < REPEATS; i++) {
    fake.answer({ deltas: pieces, delayMs: 1 });
    const cpuBefore = threadCpuMs(pid);
    const result = await app.executeAsync(
      `
      const [end, question, done] = arguments;
      const started = performance.now();
      const shown = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          const comments = document.querySelectorAll('[data-testid=chat-comment]');
          if (comments[comments.length - 1]?.textContent.includes(end)) {
            observer.disconnect();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
          }
        });
        observer.observe(document.querySelector('[data-testid=chat-activity]'), { subtree: true, childList: true, characterData: true });
      });
      const area = document.querySelector('#comment');
      area.value = question;
      area.dispatchEvent(new Event('input', { bubbles: true }));
      area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      const paintedAt = await shown;
      done({ lastToPaint: paintedAt - window.__lastPieceAt, streamed: paintedAt - started });
    `,
      [END, `Question ${i + 1}`],
    );
    if (result?.error) throw new Error(result.error);
    result.busy = threadCpuMs(pid) - cpuBefore;
    busy.push(result.busy);
    lastToPaint.push(result.lastToPaint);
    console.log(
      `  run ${i + 1}: busy ${ms(result.busy)}, last piece to paint ${ms(result.lastToPaint)}, stream to paint ${ms(result.streamed)}`,
    );
  }

  const peer = await app.executeAsync(
    `
    const [text, done] = arguments;
    const times = [];
    for (let i = 0; i < 5; i++) {
      const holder = document.createElement('div');
      holder.className = 'chat-markdown text-sm';
      document.querySelector('[data-testid=side-chat] [data-testid=chat-activity]').appendChild(holder);
      const t = performance.now();
      holder.innerHTML = window.ChatBench.markdownToSafeHtml(text);
      void holder.offsetHeight;
      times.push(performance.now() - t);
      holder.remove();
    }
    done(times.sort((a, b) => a - b)[2]);
  `,
    [finalText],
  );

  console.log(`chat streaming: ${PIECES} pieces, ${finalText.length} characters of Markdown, median of ${REPEATS}`);
  console.log(`  main-thread busy while streaming: ${ms(median(busy))}`);
  console.log(`  last piece to last paint:         ${ms(median(lastToPaint))}`);
  console.log(`  peer, one render and sanitise of the final text: ${ms(peer)}`);
  console.log(`  ratio busy / one render: ${(median(busy) / peer).toFixed(1)}x`);
} finally {
  await app.stop();
  await fake.close();
  await environment.stop();
}
