import { test } from 'node:test';
import assert from 'node:assert/strict';

import { useApp } from './harness.mjs';

const fixture = useApp();

const doc = (id, title, content) => ({
  id_str: id, title_str: title, content_str: content, sentiment_str: '', summary_str: '', action_items_str: '',
  follow_up_str: '', arguments_str: '', related_topics_str: '', main_points_str: '', stories_str: '',
});

test('transcripts indexed from the page are found from the page, best first', async () => {
  const { call } = fixture;
  const added = await call('add_transcripts', {
    documents: [
      doc('/rec/a.mp3', 'Weekly sync', 'we talked about the budget for the offsite'),
      doc('/rec/b.mp3', 'Budget review', 'numbers and more numbers'),
    ],
  });
  assert.deepEqual(added, { ok: true, value: 'Added 2 documents' });
  const found = await call('search_transcripts', { queryStr: 'budget', limit: 10 });
  assert.equal(found.ok, true, found.error);
  assert.deepEqual(found.value.map((hit) => hit.id), [['/rec/b.mp3'], ['/rec/a.mp3']]);
  // Upserting the same id replaces it.
  await call('add_transcripts', { documents: [doc('/rec/a.mp3', 'Weekly sync', 'nothing about money')] });
  const again = await call('search_transcripts', { queryStr: 'budget', limit: 10 });
  assert.deepEqual(again.value.map((hit) => hit.id), [['/rec/b.mp3']]);
  const bad = await call('add_transcripts', { documents: [{ id_str: 'x' }] });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args `documents` for command `add_transcripts`: missing field/);
});

test('an index run that names the ids to keep removes every other document first', async () => {
  const { call } = fixture;
  await call('add_transcripts', {
    documents: ['/rec/k1.mp3', '/rec/k2.mp3', '/rec/gone.mp3'].map((id) => doc(id, 'Offsite plan', 'the offsite agenda')),
  });
  const kept = await call('add_transcripts', {
    documents: [doc('/rec/k3.mp3', 'New offsite', 'another offsite')],
    keepOnly: ['/rec/k1.mp3', '/rec/k2.mp3', '/rec/k3.mp3'],
  });
  assert.deepEqual(kept, { ok: true, value: 'Added 1 documents' });
  const found = await call('search_transcripts', { queryStr: 'offsite', limit: 10 });
  assert.deepEqual(found.value.map((hit) => hit.id[0]).sort(), ['/rec/k1.mp3', '/rec/k2.mp3', '/rec/k3.mp3']);
  const bad = await call('add_transcripts', { documents: [], keepOnly: '/rec/k1.mp3' });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args `keepOnly` for command `add_transcripts`: invalid type/);
});

// Long index runs and searches are answered from worker threads: the window
// answers greet while they are in flight. (Before, both ran on the thread
// that delivers the page's messages and every greet waited for them.)
test('the window answers greet while a long index run and long searches are in flight', async () => {
  const result = await fixture.app.executeAsync(`
    const done = arguments[0];
    (async () => {
      const h = window.webkit.messageHandlers.ostrel;
      const call = async (cmd, args) => JSON.parse(await h.postMessage(JSON.stringify({ cmd, args })));
      // Seeded words, a few common and many rare, as in speech.
      let seed = 7;
      const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const word = () => 'w' + Math.floor(Math.pow(next(), 3) * 3000);
      const words = (n) => Array.from({ length: n }, word).join(' ');
      const documents = Array.from({ length: 150 }, (_, i) => ({
        id_str: '/rec/long-' + i + '.mp3', title_str: words(6), content_str: words(8000), sentiment_str: '',
        summary_str: words(100), action_items_str: '', follow_up_str: '', arguments_str: '', related_topics_str: '',
        main_points_str: words(60), stories_str: '',
      }));
      const settle = (promise) => promise.then((value) => ({ value, at: performance.now() }),
        (error) => ({ error: String(error), at: performance.now() }));

      const indexing = settle(call('add_transcripts', { documents }));
      const greetsWhileIndexing = [];
      for (let i = 0; i < 5; i++) {
        greetsWhileIndexing.push({ value: await call('greet', { name: 'index ' + i }), at: performance.now() });
      }
      const indexed = await indexing;

      // A pasted paragraph, several times over, then greet.
      const paragraph = words(1000);
      const searching = Array.from({ length: 8 }, () => settle(call('search_transcripts', { queryStr: paragraph, limit: 5 })));
      const greetWhileSearching = { value: await call('greet', { name: 'search' }), at: performance.now() };
      const searched = await Promise.all(searching);
      done({ indexed, greetsWhileIndexing, searched, greetWhileSearching });
    })().catch((e) => done({ error: String(e) }));`);
  assert.equal(result.error, undefined, result.error);
  assert.deepEqual(result.indexed.value, 'Added 150 documents');
  for (const g of result.greetsWhileIndexing) {
    assert.match(g.value, /^Hello, index \d!/);
    assert.ok(g.at < result.indexed.at, 'greet waited for the index run');
  }
  assert.match(result.greetWhileSearching.value, /^Hello, search!/);
  const lastSearch = Math.max(...result.searched.map((s) => s.at));
  assert.ok(result.greetWhileSearching.at < lastSearch, 'greet waited for the searches');
  for (const s of result.searched) {
    assert.equal(s.error, undefined, s.error);
    assert.equal(s.value.length, 5);
  }
});
