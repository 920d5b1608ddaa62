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
