import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';

import { startChatFake } from '../../../tools/fakes/chat-service.mjs';
import { useApp } from './harness.mjs';

describe('command bridge of the real application', () => {
  // A page of another origin, served on a loopback port the run names (as the
  // maker's stand-in): the web view connects to no host the run does not list.
  const server = createServer((_, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
  });
  let chat;
  const fixture = useApp({
    async prepare(environment) {
      await new Promise((r) => server.listen(0, '127.0.0.1', r));
      environment.env.OSTREL_MAKER_BASE_URL = `http://127.0.0.1:${server.address().port}`;
      // Where the shell would send chat requests, so none could leave the machine.
      chat = await startChatFake();
      environment.env.OSTREL_CHAT_BASE_URL = chat.baseUrl;
    },
  });
  const { call } = fixture;
  after(() => {
    server.close();
    chat?.close();
  });

  test('page -> command -> native -> event -> page', async () => {
    const greeting = await call('greet', { name: 'Ostrel' });
    assert.equal(greeting.ok, true, JSON.stringify(greeting));
    assert.match(greeting.value, /^Hello, Ostrel! /);

    // The page broadcasts through the shell's event service; a listener in the page sees it.
    await fixture.app.execute(`
      window.__seen = [];
      const forward = window.__ostrelEmit;
      window.__ostrelEmit = (event, payload) => { window.__seen.push(event + ': ' + JSON.stringify(payload)); forward?.(event, payload); };
    `);
    const sent = await call('plugin:event|emit', { event: 'finalTranscript', payload: ['[0 - 110]: And so'] });
    assert.deepEqual(sent, { ok: true, value: null });
    const shown = await fixture.app.waitFor("return window.__seen.join('\\n')");
    assert.equal(shown, 'finalTranscript: ["[0 - 110]: And so"]');
  });

  test('js2rs reaches the capture worker, and says so when the worker is gone', async () => {
    // Unknown names are logged and answered null; nothing is queued.
    assert.deepEqual(await call('js2rs', { message: 'createstream' }), { ok: true, value: null });
    // Without live capture the worker has ended, so queueing fails with the command's text.
    assert.deepEqual(await call('js2rs', { message: 'CreateStream' }), { ok: false, error: 'Could not create stream' });
  });

  test('bad input answers an error text and runs nothing', async () => {
    const cases = [
      ['not an object', 'a string', /^malformed message/],
      ['args not an object', { cmd: 'greet', args: [1] }, /^malformed message: "args" must be an object/],
      ['missing cmd', { args: {} }, /^malformed message/],
      ['unknown command', { cmd: 'GREET', args: { name: 'x' } }, /^command GREET not found$/],
      ['missing key', { cmd: 'greet', args: {} },
        /^invalid args `name` for command `greet`: command greet missing required key name$/],
      ['mistyped argument', { cmd: 'greet', args: { name: 3 } },
        /^invalid args `name` for command `greet`: invalid type: integer `3`, expected a string$/],
      ['first missing key in table order', { cmd: 'transcribe', args: { start: 1 } },
        /^invalid args `wavPath` for command `transcribe`: command transcribe missing required key wavPath$/],
      ['log level out of range', { cmd: 'log', args: { level: 6, message: 'm' } },
        /^invalid args `level` for command `log`: invalid value: 6, expected one of: 1, 2, 3, 4, 5$/],
      ['negative limit', { cmd: 'search_transcripts', args: { queryStr: 'a', limit: -1 } },
        /^invalid args `limit` for command `search_transcripts`: invalid value: integer `-1`, expected u64$/],
      ['service operation not granted', { cmd: 'plugin:fs|rename', args: {} },
        /^plugin:fs\|rename not allowed/],
      ['kill is not granted', { cmd: 'plugin:shell|kill', args: { pid: 1 } },
        /^plugin:shell\|kill not allowed/],
      ['unknown service', { cmd: 'plugin:nope|x', args: {} }, /^plugin:nope\|x not allowed/],
      ['malformed service name', { cmd: 'plugin:fs', args: {} }, /^malformed command name/],
      ['nested too deep', '['.repeat(100000) + ']'.repeat(100000), /^malformed message/],
      ['nested too deep inside the arguments',
        `{"cmd":"plugin:store|set","args":{"path":"x.dat","key":"k","value":${'['.repeat(300)}${']'.repeat(300)}}}`,
        /^malformed message: nested deeper than 256$/],
      // Only a hand-written text can name a key twice; a document field named twice is refused.
      ['a document field given twice',
        `{"cmd":"add_transcripts","args":{"documents":[{${['id_str', 'title_str', 'content_str', 'sentiment_str',
          'summary_str', 'action_items_str', 'follow_up_str', 'arguments_str', 'related_topics_str',
          'main_points_str', 'stories_str'].map((k) => `"${k}":"v"`).join(',')},"id_str":"again"}]}}`,
        /^invalid args `documents` for command `add_transcripts`: duplicate field `id_str`$/],
      // Sent as it is, not as its JSON text: refused before anything serializes it.
      ['an object instead of JSON text', { asObject: { cmd: 'greet', args: { name: 'x' } } },
        /^malformed message: a call is sent as JSON text/],
      ['an array instead of JSON text', { asObject: ['greet'] }, /^malformed message: a call is sent as JSON text/],
    ];
    for (const [name, message, expected] of cases) {
      const sent = typeof message === 'string' ? message : message.asObject ?? JSON.stringify(message);
      const r = await fixture.app.executeAsync(
        `const [m, done] = arguments;
         window.webkit.messageHandlers.ostrel.postMessage(m)
           .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e && e.message || e) }));`,
        [sent],
      );
      assert.equal(r.ok, false, `${name}: expected a refusal, got ${JSON.stringify(r)}`);
      assert.match(r.error, expected, name);
    }
  });

  test('the view never leaves the application: navigation away is refused', async () => {
    await fixture.app.execute("location.href = 'https://example.org/elsewhere'");
    await fixture.app.execute("window.open('http://127.0.0.1:9/popup')");
    // Not a wait for a condition: a refused navigation has no event, so the
    // view is given a moment in which it must not leave.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await fixture.app.execute('return location.origin + location.pathname'), 'app://localhost/index.html');
    const handles = await fixture.app.request('GET', '/window/handles');
    assert.equal(handles.length, 1, 'no new window was opened');
  });

  test('the page runs under the content-security policy: no eval, no frames', async () => {
    const seen = await fixture.app.executeAsync(`
      const done = arguments[0];
      const seen = [];
      let frame;
      const finish = () => { if (!frame.isConnected) return; frame.remove(); done(seen); };
      document.addEventListener('securitypolicyviolation', (e) => {
        seen.push(e.violatedDirective);
        if (e.violatedDirective === 'frame-src') finish();
      });
      try { eval('1'); seen.push('eval ran'); } catch { seen.push('eval refused'); }
      frame = document.createElement('iframe');
      frame.src = 'app://localhost/index.html';
      document.body.appendChild(frame);
      // Only a frame that is never refused gets this far: the answer then shows what was seen.
      setTimeout(finish, 10000);
    `);
    assert.ok(seen.includes('eval refused'), JSON.stringify(seen));
    assert.ok(seen.includes('frame-src'), JSON.stringify(seen));
  });

  test('fixed asset entries are served from the embedded table', async () => {
    const r = await fixture.app.executeAsync(`
      const done = arguments[0];
      const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'), new Uint8Array(await r.arrayBuffer())]; };
      Promise.all(['./favicon.png', './apple-touch-icon.png', './avatars/avatar-1.png', './_app/version.json', './nope'].map(get))
        .then((all) => done(all.map(([s, t, b]) => [s, t, b.length, Array.from(b.slice(0, 8)).join(',')])));
    `);
    const [png, touch, avatar, version, missing] = r;
    assert.equal(png[0], 200);
    assert.equal(png[1], 'image/png');
    assert.deepEqual(touch, png, 'the two icon keys serve the same bytes');
    assert.deepEqual(avatar.slice(0, 3), [200, 'image/png', 0]);
    assert.equal(version[1], 'application/json');
    assert.equal(missing[0], 404);
  });

  test('a page of another origin gets no answer from a command or service', async () => {
    // A second view, created by the automation session's "new window", shows a
    // page served by this test on loopback. It shares the app's message handler
    // but its committed origin is not the application's.
    const main = await fixture.app.request('GET', '/window');
    const created = await fixture.app.request('POST', '/window/new', { type: 'window' });
    await fixture.app.request('POST', '/window', { handle: created.handle });
    await fixture.app.navigate(`http://127.0.0.1:${server.address().port}/`);
    const hasHandler = await fixture.app.execute('return Boolean(window.webkit?.messageHandlers?.ostrel)');
    assert.equal(hasHandler, true, 'the foreign page can reach the handler, so the refusal is the shell\'s');
    const greet = await call('greet', { name: 'intruder' });
    assert.equal(greet.ok, false);
    assert.match(greet.error, /refused: the page is not the application's own/);
    const service = await call('plugin:event|emit', { event: 'finalTranscript', payload: ['forged'] });
    assert.equal(service.ok, false);
    assert.match(service.error, /refused: the page is not the application's own/);
    // Nor through the page's request door: refused by the engine or by the shell.
    const viaBody = await fixture.app.executeAsync(`const done = arguments[0];
      fetch('app://localhost/.call', { method: 'POST',
        body: JSON.stringify({ cmd: 'plugin:event|emit', args: { event: 'finalTranscript', payload: ['forged by request'] } }) })
        .then(async (r) => done([r.headers.get('X-Ostrel-Answer'), await r.text()]), (e) => done(['failed', String(e)]));`);
    assert.ok(viaBody[0] === 'failed' || (viaBody[0] === 'error' && /^refused/.test(viaBody[1])), String(viaBody));
    // Nor through the chat route, which would send with the stored key.
    const viaChat = await fixture.app.executeAsync(`const done = arguments[0];
      fetch('app://localhost/.chat/chat/completions', { method: 'POST', body: '{"model":"gpt-4o","messages":[]}' })
        .then(async (r) => done([r.status, await r.text()]), (e) => done(['failed', String(e)]));`);
    assert.ok(viaChat[0] === 'failed' || (viaChat[0] === 403 && /^refused/.test(viaChat[1])), String(viaChat));
    assert.deepEqual(chat.requests, []);
    // A message nested deep enough to overflow a recursive copy is refused unread.
    const deep = await fixture.app.executeAsync(
      'const done = arguments[0]; window.webkit.messageHandlers.ostrel.postMessage("[".repeat(300000) + "]".repeat(300000)).then((v) => done(String(v)), (e) => done("refused " + e));',
    );
    assert.match(deep, /^refused/);
    await fixture.app.request('DELETE', '/window');
    await fixture.app.request('POST', '/window', { handle: main });
    const events = await fixture.app.execute('return window.__seen || []');
    assert.ok(!events.some((e) => e.includes('forged')));
  });
});
