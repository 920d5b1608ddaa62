// The user interface's start-up steps that sit on the platform layer. The
// layout calls `layoutLoad` before anything renders and `layoutMounted` once
// it has mounted.
import { get } from 'svelte/store';
import { forwardLogs } from '@ostrel/loglib';
import { getConfig, setHandler, user } from '@ostrel/sharedlib';
import { debounce } from '@ostrel/toolslib';
import { listen, type UnlistenFn } from './bridge';
import { ensureAllDirectories } from './directories';
import { NativeLib } from './native-lib';
import { DEEP_LINK_EVENT } from './services';

const ERROR_TOAST_DELAY_MS = 1500;

/** Console forwarding with the user's id, the debounced error toast, then the platform handler. */
export async function layoutLoad(showErrorToast: (message: string) => void): Promise<NativeLib> {
  forwardLogs(
    () => ({ userId: get(user).id }),
    debounce(showErrorToast, 'alertDebounce', ERROR_TOAST_DELAY_MS),
    () => {
      const { apiKey, notionKey } = getConfig();
      return [apiKey, notionKey, get(user).idToken];
    },
  );
  const nativeLib = new NativeLib();
  await nativeLib.initialize();
  setHandler(nativeLib);
  console.log('Set handler to nativelib!');
  return nativeLib;
}

/** Deep links, cache directories (not awaited), then the layout's own load sequence. */
export async function layoutMounted(
  continueSignIn: (urls: string[]) => unknown,
  loadLayout: () => Promise<void>,
): Promise<UnlistenFn> {
  const unlisten = await listen<string[]>(DEEP_LINK_EVENT, (urls) => {
    Promise.resolve(continueSignIn(urls)).catch((e) => console.error(e));
  });
  ensureAllDirectories().catch((e) => console.error('Could not create the cache directories:', e));
  await loadLayout();
  return unlisten;
}
