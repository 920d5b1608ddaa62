// The page's start-up sequence. `createPageStart` runs the layout load at
// once (before anything renders); the layout calls `mounted` once it has
// mounted. Only the app wires the platform layer into the shared packages:
// the log's send function, the platform handler, and the sign-in hand-off.
import { get, writable, type Readable } from 'svelte/store';
import { forwardLogs, setLogSend } from '@ostrel/loglib';
import {
  ensureAllDirectories,
  invoke,
  listen,
  NativeLib,
  onCloseRequested,
  services,
  type UnlistenFn,
} from '@ostrel/nativelib';
import { getConfig, setCalendarErrorToast, setHandler, user } from '@ostrel/sharedlib';
import { debounce } from '@ostrel/toolslib';

const ERROR_TOAST_DELAY_MS = 1500;

/** Console forwarding with the user's id, the debounced error toast, then the platform handler. */
export async function layoutLoad(showErrorToast: (message: string) => void): Promise<NativeLib> {
  setLogSend((record) => invoke('log', { ...record }));
  forwardLogs(
    () => ({ userId: get(user).id }),
    debounce(showErrorToast, 'alertDebounce', ERROR_TOAST_DELAY_MS),
    () => {
      const { apiKey, notionKey } = getConfig();
      return [apiKey, notionKey, get(user).idToken];
    },
  );
  setCalendarErrorToast(showErrorToast);
  const nativeLib = new NativeLib();
  await nativeLib.initialize();
  setHandler(nativeLib);
  console.log('Set handler to nativelib!');
  return nativeLib;
}

/**
 * Deep links, cache directories (not awaited), then the layout's own load
 * sequence. Links that came before the page listened are taken at once (later
 * ones come as events from then on) and go through the hand-off one by one
 * once the stored user and settings are loaded.
 */
export async function layoutMounted(
  continueSignIn: (urls: string[]) => unknown,
  loadLayout: () => Promise<void>,
): Promise<UnlistenFn> {
  const unlisten = await listen<string[]>(services.DEEP_LINK_EVENT, (urls) => {
    Promise.resolve(continueSignIn(urls)).catch((e) => console.error(e));
  });
  const waiting = services.deepLinkService.takeWaiting().catch((e) => {
    console.error('Could not take the links that waited for the page:', e);
    return null;
  });
  ensureAllDirectories().catch((e) => console.error('Could not create the cache directories:', e));
  try {
    await loadLayout();
  } finally {
    handOver(waiting, continueSignIn).catch((e) => console.error(e));
  }
  return unlisten;
}

async function handOver(waiting: Promise<string[] | null>, continueSignIn: (urls: string[]) => unknown): Promise<void> {
  for (const url of (await waiting) ?? []) {
    await Promise.resolve(continueSignIn([url])).catch((e) => console.error(e));
  }
}

/** Shown instead of the views when the layout load fails. */
export interface PageFailure {
  status: number;
  message: string;
}

export interface PageStartOptions {
  showErrorToast: (message: string) => void;
  continueSignIn: (urls: string[]) => unknown;
  loadLayout: () => Promise<void>;
  /** Saves what the page holds; the shell waits for it (at most 2 s) before the window closes. */
  beforeClose?: () => Promise<void>;
}

export interface PageStart {
  failure: Readable<PageFailure | null>;
  /** True once the platform handler is installed: the views may render. */
  handlerInstalled: Readable<boolean>;
  /** Runs the mounted steps; gives the function that undoes the subscriptions. */
  mounted(): Promise<() => void>;
}

export function createPageStart(options: PageStartOptions): PageStart {
  const failure = writable<PageFailure | null>(null);
  const handlerInstalled = writable(false);
  const handlerReady = layoutLoad(options.showErrorToast);
  // A failure is reported through `failure` and the console once mounted.
  handlerReady.then(
    () => handlerInstalled.set(true),
    () => {},
  );

  async function mounted(): Promise<() => void> {
    if (options.beforeClose) onCloseRequested(options.beforeClose);
    try {
      await handlerReady;
    } catch (e) {
      failure.set({ status: 500, message: String((e as Error)?.message ?? e) });
      console.error(e);
      return () => {};
    }
    try {
      return await layoutMounted(options.continueSignIn, options.loadLayout);
    } catch (e) {
      console.error(e);
      return () => {};
    }
  }

  return { failure, handlerInstalled: { subscribe: handlerInstalled.subscribe }, mounted };
}
