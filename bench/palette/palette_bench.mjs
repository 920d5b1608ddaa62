#!/usr/bin/env node
// The search palette over 10,000 transcripts in the real app: the search
// benchmark's corpus indexed through `add_transcripts`, then its 1,000
// queries typed into the palette, each timed from the moment the palette
// sends `search_transcripts` until its highlighted hits are painted. The
// peer, in the same page and run, is `search_transcripts` alone through the
// bridge with the same queries (call to parsed answer); the two alternate
// query by query.
//   node bench/palette/palette_bench.mjs [BUILD_DIR]
//   DOCS and QUERIES in the environment change the corpus size.
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';

import { AppSession, CALL_SCRIPT, ROOT, startEnvironment } from '../../native/tests/e2e/harness.mjs';

const BUILD_DIR = resolve(ROOT, process.argv[2] ?? 'build');
const DOCS = Number(process.env.DOCS ?? 10000);
const QUERIES = Number(process.env.QUERIES ?? 1000);
const BATCH = 500;

const corpus = JSON.parse(
  execFileSync(resolve(BUILD_DIR, 'bench/search/corpus_dump'), ['--docs', String(DOCS), '--queries', String(QUERIES)], {
    maxBuffer: 1 << 30,
  }).toString(),
);

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : 0;
};

// Runs in the page: both timings for every query.
const PAGE_LOOP = `
  const [queries, done] = arguments;
  (async () => {
    const handler = window.webkit.messageHandlers.ostrel;
    const post = handler.postMessage.bind(handler);
    // Where the palette's time goes: the answer's arrival, the hits in the DOM, the painted frame.
    const phases = { answer: [], dom: [], paint: [] };
    let sent = null;
    let empty = null;
    let answeredAt = 0;
    let domAt = 0;
    // The palette's own call, seen as it leaves the page and as its answer comes back.
    handler.postMessage = (message) => {
      if (typeof message === 'string' && message.startsWith('{"cmd":"search_transcripts"')) {
        sent?.(performance.now());
        return post(message).then((answer) => {
          answeredAt = performance.now();
          if (answer === '[]') empty?.();
          return answer;
        });
      }
      return post(message);
    };
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const afterPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const input = document.querySelector('[data-testid=search-input]');
    const panel = document.querySelector('[data-testid=search-panel]');
    const type = (text) => {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const shown = (q) => {
      const list = panel.querySelector('[data-testid=search-hits]');
      return !!list && list.dataset.query === q;
    };
    const alone = async (q) => {
      const t = performance.now();
      const hits = JSON.parse(await post(JSON.stringify({ cmd: 'search_transcripts', args: { queryStr: q, limit: 10 } })));
      return { ms: performance.now() - t, hits: hits.length };
    };
    const timeout = (ms, what) => new Promise((_, no) => setTimeout(() => no(new Error(what)), ms));
    // Milliseconds from the palette's search to its hits painted; undefined when it found none.
    const palette = async (q) => {
      type('');
      await frame();
      const started = new Promise((r) => (sent = r));
      const none = new Promise((r) => (empty = () => r('none')));
      const painted = new Promise((r) => {
        const observer = new MutationObserver(() => {
          if (shown(q)) {
            domAt = performance.now();
            observer.disconnect();
            r('shown');
          }
        });
        observer.observe(panel, { subtree: true, childList: true, attributes: true });
      });
      type(q);
      const t = await Promise.race([started, timeout(2000, 'the palette sent no search for ' + q)]);
      sent = null;
      const outcome = await Promise.race([painted, none, timeout(5000, 'no hits shown for ' + q)]);
      empty = null;
      if (outcome === 'none') return undefined;
      await afterPaint();
      const end = performance.now();
      phases.answer.push(answeredAt - t);
      phases.dom.push(domAt - answeredAt);
      phases.paint.push(end - domAt);
      return end - t;
    };
    // The two alternate which goes first, so that neither always meets a warm cache.
    const results = { palette: [], alone: [], skipped: 0, hits: 0, phases };
    for (let i = 0; i < queries.length; i++) {
      const q = queries[i];
      let a;
      let p;
      if (i % 2 === 0) {
        a = await alone(q);
        p = await palette(q);
      } else {
        p = await palette(q);
        a = await alone(q);
      }
      results.alone.push(a.ms);
      results.hits += a.hits;
      if (p === undefined) results.skipped++;
      else results.palette.push(p);
    }
    type('');
    // How long the next painted frame takes to come when nothing is to be done.
    results.frames = [];
    for (let i = 0; i < 100; i++) {
      await new Promise((r) => setTimeout(r, Math.random() * 20));
      const t = performance.now();
      await afterPaint();
      results.frames.push(performance.now() - t);
    }
    done(JSON.stringify(results));
  })().catch((e) => done({ error: String((e && e.message) || e) }));
`;

const environment = await startEnvironment();
const app = await AppSession.start(environment);
try {
  await app.openApp();
  await app.request('POST', '/timeouts', { script: 3_600_000 });
  let t = performance.now();
  for (let i = 0; i < corpus.documents.length; i += BATCH) {
    const added = await app.executeAsync(CALL_SCRIPT, [
      'add_transcripts',
      { documents: corpus.documents.slice(i, i + BATCH) },
    ]);
    if (!added.ok) throw new Error(`add_transcripts: ${added.error}`);
  }
  const indexSeconds = (performance.now() - t) / 1000;

  await app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyF', ctrlKey: true }))");
  await app.waitFor("return document.querySelector('[data-testid=search-input]')");
  t = performance.now();
  const answer = await app.executeAsync(PAGE_LOOP, [corpus.queries]);
  if (answer.error) throw new Error(answer.error);
  const r = JSON.parse(answer);
  const loopSeconds = (performance.now() - t) / 1000;

  const row = (what, ours, peer) =>
    console.log(
      `${what.padEnd(44)} ${ours.toFixed(3).padStart(10)} ${peer.toFixed(3).padStart(10)} ${(ours / peer).toFixed(2).padStart(7)}x`,
    );
  console.log(
    `corpus: ${DOCS} transcripts indexed through the bridge in ${indexSeconds.toFixed(1)} s; ${QUERIES} queries (${loopSeconds.toFixed(1)} s)`,
  );
  console.log(`${''.padEnd(44)} ${'palette'.padStart(10)} ${'alone'.padStart(10)} ${'ratio'.padStart(8)}`);
  row('search start to hits painted, p50 (ms)', percentile(r.palette, 0.5), percentile(r.alone, 0.5));
  row('search start to hits painted, p99 (ms)', percentile(r.palette, 0.99), percentile(r.alone, 0.99));
  console.log(
    'of which, p50 (ms): answer at the page %s, then hits in the DOM %s, then painted %s',
    ...['answer', 'dom', 'paint'].map((phase) => percentile(r.phases[phase], 0.5).toFixed(1)),
  );
  console.log(
    'the next painted frame from an idle page, p50 (ms): %s (timer resolution 1 ms)',
    percentile(r.frames, 0.5).toFixed(1),
  );
  console.log(
    `hits: ${r.hits} for ${r.alone.length} queries; palette runs ${r.palette.length}, skipped (no hits) ${r.skipped}`,
  );
} finally {
  await app.stop();
  await environment.stop();
}
