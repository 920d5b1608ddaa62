import { afterEach, describe, expect, it, vi } from 'vitest';
import { messageWithTail, TAIL_MIN_LENGTH, TAIL_SEPARATOR } from './bridge';
import { readMessage } from '../test/fake-shell';

const long = (seed: string) => seed.repeat(Math.ceil(TAIL_MIN_LENGTH / seed.length));

describe('messageWithTail', () => {
  it('leaves a message without long strings as plain JSON', () => {
    const args = { db: 'sqlite:mydata.db', query: 'SELECT 1', values: ['a'.repeat(TAIL_MIN_LENGTH - 1), 2, null] };
    expect(messageWithTail('plugin:sql|execute', args)).toBe(JSON.stringify({ cmd: 'plugin:sql|execute', args }));
  });

  it('carries long strings after the JSON, each back in its place when read', () => {
    const args = {
      db: 'sqlite:mydata.db',
      values: ['id', long('[00:00:01.000 - 00:00:02.000] "quoted" \\ line\n'), 3, null, long('é😀' + TAIL_SEPARATOR)],
      statements: [{ query: 'x', values: [long('{"a":[1]}')] }],
      'odd/key~': long('z'),
      gone: undefined,
    };
    const message = messageWithTail('plugin:sql|batch', args);
    const head = JSON.parse(message.slice(0, message.indexOf(TAIL_SEPARATOR)));
    // The cmd leads, so the shell routes the message without reading the rest.
    expect(message.startsWith('{"cmd":"plugin:sql|batch",')).toBe(true);
    expect(head.args.values).toEqual(['id', null, 3, null, null]);
    expect(head.tail.map(([pointer]: [string]) => pointer)).toEqual([
      '/values/1',
      '/values/4',
      '/statements/0/values/0',
      '/odd~1key~0',
    ]);
    expect(readMessage(message)).toEqual({ cmd: 'plugin:sql|batch', args: JSON.parse(JSON.stringify(args)) });
  });
});

describe('invokeWithTail on the page the shell serves', () => {
  const big = { db: 'sqlite:mydata.db', query: 'UPSERT', values: ['id', 'x'.repeat(70_000)] };
  const small = { db: 'sqlite:mydata.db', query: 'SELECT 1', values: [] };

  // A fresh module each time: a shell without the door is remembered.
  async function pageWith(fetchAnswer: (body: string) => Response | Promise<Response>) {
    vi.resetModules();
    const posted: string[] = [];
    const fetched: { url: string; method?: string; body: string }[] = [];
    vi.stubGlobal('location', { protocol: 'app:' });
    vi.stubGlobal('window', {
      webkit: { messageHandlers: { ostrel: { postMessage: async (m: string) => (posted.push(m), '[1,2]') } } },
    });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      fetched.push({ url, method: init.method, body: String(init.body) });
      return fetchAnswer(String(init.body));
    });
    const bridge = await import('./bridge');
    return { bridge, posted, fetched };
  }
  const answer = (body: string, kind?: string) =>
    new Response(body, { status: kind ? 200 : 404, headers: kind ? { 'X-Ostrel-Answer': kind } : {} });

  afterEach(() => vi.unstubAllGlobals());

  it('sends a large message as the body of a POST and reads the answer from the response', async () => {
    const { bridge, posted, fetched } = await pageWith(() => answer('[1,7]', 'value'));
    expect(await bridge.invokeWithTail('plugin:sql|execute', big)).toEqual([1, 7]);
    expect(fetched).toEqual([
      { url: bridge.BODY_CALL_PATH, method: 'POST', body: bridge.messageWithTail('plugin:sql|execute', big) },
    ]);
    // Small messages keep the message way.
    expect(await bridge.invokeWithTail('plugin:sql|execute', small)).toEqual([1, 2]);
    expect(posted).toEqual([JSON.stringify({ cmd: 'plugin:sql|execute', args: small })]);
  });

  it('fails with the error text the shell answers, without trying the message way', async () => {
    const { bridge, posted } = await pageWith(() => answer('UNIQUE constraint failed: transcript.id', 'error'));
    await expect(bridge.invokeWithTail('plugin:sql|execute', big)).rejects.toThrow(
      new Error('UNIQUE constraint failed: transcript.id'),
    );
    expect(posted).toEqual([]);
  });

  it.each([
    ['an answer that is not from the call door', () => answer('not found: /.call')],
    ['a request the page cannot make', () => Promise.reject(new TypeError('Load failed'))],
  ])('takes the message way for good after %s', async (_, fetchAnswer) => {
    const { bridge, posted, fetched } = await pageWith(fetchAnswer);
    const message = bridge.messageWithTail('plugin:sql|execute', big);
    expect(await bridge.invokeWithTail('plugin:sql|execute', big)).toEqual([1, 2]);
    expect(await bridge.invokeWithTail('plugin:sql|execute', big)).toEqual([1, 2]);
    expect(fetched.length).toBe(1);
    expect(posted).toEqual([message, message]);
  });
});

describe('calls in flight', () => {
  afterEach(() => vi.unstubAllGlobals());
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('holds a large call back while the ones in flight leave no room; small ones and a call alone go', async () => {
    vi.resetModules();
    const sent: { message: string; answer: (text: string) => void }[] = [];
    vi.stubGlobal('window', {
      webkit: {
        messageHandlers: {
          ostrel: { postMessage: (message: string) => new Promise((answer) => sent.push({ message, answer })) },
        },
      },
    });
    const bridge = await import('./bridge');
    const data = 'x'.repeat(bridge.IN_FLIGHT_MAX_LENGTH * 0.4);
    const write = (path: string, text = data) => bridge.invokeWithTail('plugin:fs|write_text_file', { path, data: text });
    const writes = ['/w0', '/w1', '/w2'].map((path) => write(path));
    await settle();
    expect(sent.map((s) => JSON.parse(s.message.split(bridge.TAIL_SEPARATOR)[0]).args.path)).toEqual(['/w0', '/w1']);

    const greeting = bridge.invoke('greet', { name: 'x' });
    await settle();
    expect(sent.length).toBe(3);
    sent[2].answer('"hi"');
    expect(await greeting).toBe('hi');

    sent[0].answer('null');
    await writes[0];
    await settle();
    expect(sent.length).toBe(4);
    expect(sent[3].message).toContain('/w2');
    sent[1].answer('null');
    sent[3].answer('null');
    await Promise.all(writes);

    // Alone, a call goes whatever its length; the shell's own cap decides.
    const alone = write('/big', 'x'.repeat(bridge.IN_FLIGHT_MAX_LENGTH + 1));
    await settle();
    expect(sent.length).toBe(5);
    sent[4].answer('null');
    expect(await alone).toBe(null);
  });
});
