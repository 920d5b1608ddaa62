import { readable } from 'svelte/store';

// Work that can wait until the page has shown what it just drew: resolves
// in the first task after the next frame is painted.
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      // A frame callback runs before its paint; a task posted from it runs after.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  });
}

// The moment to fetch what the first view does not show: once the page has
// drawn its first frame, so that work never delays it.
export const afterFirstPaint = readable(false, (set) => {
  let live = true;
  void afterPaint().then(() => {
    if (live) set(true);
  });
  return () => {
    live = false;
  };
});
