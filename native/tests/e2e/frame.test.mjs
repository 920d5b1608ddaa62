// The application's frame as a signed-out user meets it: the about page in
// the main column, the visitor's navigation tree, the new-meeting popover.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { useApp } from './harness.mjs';

describe('frame, signed out', () => {
  const fixture = useApp();

  test('the home view shows the about page and the visitor tree', async () => {
    const { app } = fixture;
    const view = await app.waitFor("return document.querySelector('[data-testid=viewer-frame]')?.dataset.view");
    assert.equal(view, 'home');
    const text = await app.waitFor("return document.querySelector('[data-testid=about-page]')?.innerText");
    assert.match(text, /Increase your focus and effectiveness/);
    assert.match(text, /…And so much more!/);
    const tree = await app.execute("return document.querySelector('[data-testid=sidebar-tree]').innerText");
    assert.deepEqual(tree.split('\n').map((l) => l.trim()).filter(Boolean), ['About Ostrel', 'Devices', 'Settings']);
    await sleep(400);
    await app.screenshot('signed-out-about');
  });
});
