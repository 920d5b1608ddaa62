import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { getHandler } from '@ostrel/sharedlib';
import { deliverEvent, NativeLib } from '@ostrel/nativelib';
import { installFakeShell, type FakeShell } from '@ostrel/nativelib/testing';
import { createPageStart, layoutLoad, layoutMounted } from './startup';

const saved = { ...console };
let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  for (const m of ['log', 'debug', 'info', 'warn', 'error'] as const) console[m] = vi.fn();
});
afterEach(() => {
  Object.assign(console, saved);
  shell.uninstall();
  vi.useRealTimers();
});

it('forwards console lines, installs the handler and toasts error bursts once', async () => {
  vi.useFakeTimers();
  const toast = vi.fn();
  const lib = await layoutLoad(toast);
  expect(getHandler()).toBe(lib);
  expect(lib).toBeInstanceOf(NativeLib);
  await vi.advanceTimersByTimeAsync(0);
  const logs = shell.calls.filter((c) => c.cmd === 'log').map((c) => c.args);
  expect(logs).toContainEqual(
    expect.objectContaining({ level: 1, message: 'Set handler to nativelib!', userId: '', file: '1', line: 0 }),
  );
  console.error('first');
  await vi.advanceTimersByTimeAsync(500);
  console.error('second');
  await vi.advanceTimersByTimeAsync(500);
  console.error('third');
  await vi.advanceTimersByTimeAsync(1499);
  expect(toast).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect(toast).toHaveBeenCalledExactlyOnceWith('third');
});

it('subscribes to deep links, creates the cache directories and runs the layout load', async () => {
  await layoutLoad(() => {});
  const continueSignIn = vi.fn();
  const loadLayout = vi.fn(async () => {});
  await layoutMounted(continueSignIn, loadLayout);
  expect(loadLayout).toHaveBeenCalledOnce();
  deliverEvent('deep-link://new-url', ['ostrel://auth?idToken=x']);
  expect(continueSignIn).toHaveBeenCalledWith(['ostrel://auth?idToken=x']);
  await vi.waitFor(() => expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|mkdir')).toHaveLength(2));
});

it('hands each link that waited for the page over once, after the layout load, even a failed one', async () => {
  await layoutLoad(() => {});
  shell.waitingLinks.push('ostrel://signin?idToken=first', 'ostrel://signin?idToken=second');
  const handed: string[][] = [];
  let loaded = false;
  const continueSignIn = vi.fn(async (urls: string[]) => {
    expect(loaded).toBe(true);
    handed.push(urls);
    if (urls[0].endsWith('first')) throw new Error('refused');
  });
  const loadLayout = vi.fn(async () => {
    // The shell knows the page listens before the layout load: a later link comes as an event.
    expect(shell.calls.filter((c) => c.cmd === 'plugin:deep-link|get_current')).toHaveLength(1);
    loaded = true;
    throw new Error('offline');
  });
  await expect(layoutMounted(continueSignIn, loadLayout)).rejects.toThrow('offline');
  await vi.waitFor(() => expect(handed).toEqual([['ostrel://signin?idToken=first'], ['ostrel://signin?idToken=second']]));
  expect(shell.calls.filter((c) => c.cmd === 'plugin:deep-link|get_current')).toHaveLength(1);
  expect(shell.waitingLinks).toEqual([]);
});

it('shows the error page when the handler cannot be installed, and keeps going when the layout load fails', async () => {
  shell.uninstall();
  const broken = createPageStart({ showErrorToast: () => {}, continueSignIn: () => {}, loadLayout: async () => {} });
  await broken.mounted();
  expect(get(broken.failure)).toEqual({ status: 500, message: 'Browser environment or localStorage not available.' });
  expect(get(broken.handlerInstalled)).toBe(false);

  shell = installFakeShell();
  const loadLayout = vi.fn(async () => {
    throw new Error('offline');
  });
  const beforeClose = vi.fn(async () => {});
  const start = createPageStart({ showErrorToast: () => {}, continueSignIn: () => {}, loadLayout, beforeClose });
  expect(get(start.handlerInstalled)).toBe(false);
  await start.mounted();
  expect(get(start.handlerInstalled)).toBe(true);
  // The shell runs this before the main window closes.
  await (globalThis as unknown as { window: Window }).window.__ostrelBeforeClose!();
  expect(beforeClose).toHaveBeenCalledOnce();
  expect(loadLayout).toHaveBeenCalledOnce();
  expect(get(start.failure)).toBeNull();
  await vi.waitFor(() =>
    expect(shell.calls).toContainEqual(
      expect.objectContaining({ cmd: 'log', args: expect.objectContaining({ level: 5, message: expect.stringMatching(/^Error: offline/) }) }),
    ),
  );
});
