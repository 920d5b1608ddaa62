import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ClientLogRecord } from '@ostrel/common';
import { forwardLogs } from './forward';
import { info, setLogSend, trace } from './send';
import { locationFromStack } from './location';

const saved = { ...console };
let previous: Record<'log' | 'debug' | 'info' | 'warn' | 'error', ReturnType<typeof vi.fn>>;
// Stands in for the app's bridge: records go out as the `log` command.
const invoke = vi.fn(async (_cmd: string, _args: ClientLogRecord): Promise<unknown> => null);
beforeEach(() => {
  invoke.mockClear();
  setLogSend((record) => invoke('log', record));
  previous = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  Object.assign(console, previous);
});
afterEach(() => {
  Object.assign(console, saved);
  invoke.mockImplementation(async () => null);
});

const sent = (): Record<string, unknown>[] => invoke.mock.calls.map(([cmd, args]) => ({ cmd, ...args }));

describe('console forwarding', () => {
  it('writes the line locally and sends a Trace record with indented JSON of objects', async () => {
    forwardLogs(() => ({ userId: 'u-1', build: '7' }));
    console.log('hello', { a: [1, null] }, 3);
    expect(previous.log).toHaveBeenCalledWith('hello', { a: [1, null] }, 3);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    expect(sent()[0]).toMatchObject({
      cmd: 'log',
      level: 1,
      message: 'hello {\n  "a": [\n    1,\n    null\n  ]\n} 3',
      line: 0,
      file: '1',
      userId: 'u-1',
      keyValues: { build: '7' },
    });
  });

  it.each([
    ['debug', 2],
    ['info', 3],
    ['warn', 4],
    ['error', 5],
  ] as const)('maps console.%s to level %i', async (method, level) => {
    forwardLogs(() => undefined);
    console[method]('x');
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    expect(sent()[0]).toMatchObject({ level, line: 0, file: '1' });
    expect(sent()[0]).not.toHaveProperty('userId');
  });

  it('carries an empty user id before the user is loaded', async () => {
    forwardLogs(() => ({ userId: '' }));
    console.info('early');
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    expect(sent()[0]).toMatchObject({ userId: '', keyValues: {} });
  });

  it('sends a long error whole and toasts its first 100 characters', async () => {
    const toast = vi.fn();
    forwardLogs(() => ({}), toast);
    const text = 'e'.repeat(300);
    console.error(text);
    expect(toast).toHaveBeenCalledExactlyOnceWith('e'.repeat(100));
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    expect(sent()[0]).toMatchObject({ level: 5, message: text });
  });

  it('keeps message and stack of error objects, alone or nested', async () => {
    forwardLogs(() => ({}));
    const failure = new Error('disk full');
    console.error('save failed:', failure, { cause: failure });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    const message = sent()[0].message as string;
    expect(message.startsWith('save failed: Error: disk full\n')).toBe(true);
    expect(message).toContain('forward.test.ts');
    expect(message).toContain('"message": "disk full"');
    expect(message).not.toContain('{}');
  });

  it('falls back to plain text for cyclic objects', async () => {
    forwardLogs(() => ({}));
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    console.log(cyclic);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledOnce());
    expect(sent()[0].message).toBe('[object Object]');
  });

  it('masks the current secret values and bearer tokens in records and toasts', async () => {
    const toast = vi.fn();
    let apiKey = 'sk-first-key-aaaaaaaa1111';
    forwardLogs(() => ({}), toast, () => [apiKey, 'secret_notion_key_9999', '']);
    console.error(`calling with ${apiKey} and secret_notion_key_9999, Authorization: Bearer abc.def.ghi`);
    apiKey = 'sk-second-key-bbbbbbbb2222';
    console.warn({ headers: { key: apiKey } });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    const all = JSON.stringify(sent()) + JSON.stringify(toast.mock.calls);
    for (const secret of ['sk-first-key', 'sk-second-key', 'secret_notion', 'abc.def.ghi']) expect(all).not.toContain(secret);
    expect(sent()[0].message).toContain('Bearer ********');
  });

  it('reports a failed send through the previous method without looping', async () => {
    invoke.mockImplementation(async () => {
      throw new Error('level out of range');
    });
    forwardLogs(() => ({}));
    console.warn('w');
    await vi.waitFor(() => expect(previous.warn).toHaveBeenCalledTimes(2));
    expect(previous.warn).toHaveBeenLastCalledWith('Failed to forward console message:', expect.any(Error));
    expect(invoke).toHaveBeenCalledOnce();
  });
});

describe('level functions', () => {
  it('send non-text messages as JSON and fill file and line for info', async () => {
    await trace({ a: 1 });
    await info('i');
    await info('j', { file: 'f.ts', line: 9 });
    expect(sent()).toEqual([
      expect.objectContaining({ level: 1, message: '{"a":1}' }),
      expect.objectContaining({ level: 3, message: 'i', file: 'test', line: 1 }),
      expect.objectContaining({ level: 3, message: 'j', file: 'f.ts', line: 9 }),
    ]);
  });

  it('fail clearly before the app installed a send function', async () => {
    setLogSend(undefined);
    await expect(trace('x')).rejects.toThrow('No log send function installed');
  });
});

describe('caller location', () => {
  it.each([
    ['Error\n    at send (a.js:1:1)\n    at trace (a.js:2:2)\n    at caller (http://x/app.js:10:20)', 'caller@http://x/app.js:10:20'],
    ['Error\n    at send (a.js:1:1)\n    at trace (a.js:2:2)\n    at http://x/app.js:10:20', '<anonymous>@http://x/app.js:10:20'],
    ['Error\n    at send (a.js:1:1)\n    at trace (a.js:2:2)\n    at new Thing (x)', undefined],
    ['send@http://x/a.js:1:1\n@[native code]\nforEach@[native code]\ntrace@http://x/a.js:2:2\ncaller@http://x/app.js:10:20', 'caller@http://x/app.js:10:20'],
    ['send@a.js:1:1\ntrace@a.js:2:2', undefined],
  ])('reads %j', (stack, location) => {
    expect(locationFromStack(stack)).toBe(location);
  });
});
