#!/usr/bin/env node
// A streamed chat answer in the real page, fetched through the shell's chat
// route (which adds the stored key and streams the chat fake's answer back
// as it arrives) beside the page's own fetch of the same fake with the key
// in hand, as the page fetched before the shell kept the key: the time to
// the answer's first text piece and to its end, each a mean over runs taken
// in turn. The fake writes a piece every few milliseconds, about the pace of
// a fast model.
import { AppSession, CALL_SCRIPT, UNREACHABLE_ENDPOINT, startEnvironment } from '../../native/tests/e2e/harness.mjs';
import { startChatFake } from '../../tools/fakes/chat-service.mjs';

const KEY = 'sk-bench-relay';
const PIECES = 60;
const PIECE_MS = 5;
const RUNS = 20;
const WARM_UP = 3;

const answer = () => ({ deltas: Array.from({ length: PIECES }, (_, i) => `word${i} `), delayMs: PIECE_MS });
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const ms = (x) => `${x.toFixed(1)} ms`;

// One request from the page: when its first text piece and its end arrived,
// from the call of fetch, on the page's clock.
const STREAM_SCRIPT = `
  const [url, headers, body, done] = arguments;
  const t0 = performance.now();
  fetch(url, { method: 'POST', headers, body }).then(async (r) => {
    const reader = r.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    let first = null;
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      text += decoder.decode(value, { stream: true });
      if (first === null && /"content":"[^"]/.test(text)) first = performance.now() - t0;
    }
    done({ status: r.status, first, whole: performance.now() - t0, pieces: (text.match(/"content":"[^"]/g) || []).length });
  }, (e) => done({ error: String(e) }));
`;

const environment = await startEnvironment({ keyring: true });
const fake = await startChatFake({ apiKey: KEY });
environment.env.OSTREL_CHAT_BASE_URL = fake.baseUrl;
environment.writeStore('.settings.dat', { 'api-endpoint': UNREACHABLE_ENDPOINT });
const app = await AppSession.start(environment);

try {
  await app.openApp();
  const stored = await app.executeAsync(CALL_SCRIPT, ['plugin:secrets|set', { name: 'api-key', value: KEY }]);
  if (!stored.ok) throw new Error(`the key was not stored: ${stored.error}`);
  const body = JSON.stringify({ model: 'gpt-4o', stream: true, messages: [{ role: 'user', content: 'Say sixty words.' }] });
  const ways = {
    shell: ['app://localhost/.chat/chat/completions', { 'Content-Type': 'application/json' }],
    direct: [`${fake.baseUrl}/chat/completions`, { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` }],
  };
  const times = { shell: { first: [], whole: [] }, direct: { first: [], whole: [] } };
  for (let i = 0; i < WARM_UP + RUNS; i++) {
    // In turn, each way first every other run, so neither gains from the other's warm caches.
    const order = i % 2 ? ['shell', 'direct'] : ['direct', 'shell'];
    for (const way of order) {
      fake.answer(answer());
      const [url, headers] = ways[way];
      const r = await app.executeAsync(STREAM_SCRIPT, [url, headers, body]);
      if (r.error || r.status !== 200 || r.pieces !== PIECES) throw new Error(`${way}: ${JSON.stringify(r)}`);
      if (i < WARM_UP) continue;
      times[way].first.push(r.first);
      times[way].whole.push(r.whole);
    }
  }
  if (fake.requests.some((r) => r.headers.authorization !== `Bearer ${KEY}`)) throw new Error('a request without the key');

  const figure = (what) => {
    const shell = mean(times.shell[what]);
    const direct = mean(times.direct[what]);
    return [shell, direct, shell / direct];
  };
  const [firstShell, firstDirect, firstRatio] = figure('first');
  const [wholeShell, wholeDirect, wholeRatio] = figure('whole');
  console.log(`chat through the shell: ${PIECES} pieces ${PIECE_MS} ms apart from the chat fake, mean of ${RUNS} runs each`);
  console.log(`  first piece: shell ${ms(firstShell)}, peer (the page's direct fetch) ${ms(firstDirect)}, ratio ${firstRatio.toFixed(2)}x`);
  console.log(`  whole answer: shell ${ms(wholeShell)}, peer (the page's direct fetch) ${ms(wholeDirect)}, ratio ${wholeRatio.toFixed(2)}x`);
  console.log(`  goal: at most 1.10x each: ${firstRatio <= 1.1 && wholeRatio <= 1.1 ? 'met' : 'NOT met'}`);
} finally {
  await app.stop();
  await fake.close();
  await environment.stop();
}
