// The moment to fetch what the first view does not show: once the page has
// drawn its first frame, so that work never delays it.
import { readable } from 'svelte/store';

export const afterFirstPaint = readable(false, (set) => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The frame callback runs before that frame is drawn; the task after it runs once it is.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(() => set(true), 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
});
