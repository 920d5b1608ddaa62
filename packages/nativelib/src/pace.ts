// Long work on the page (a restore, a re-index, the load of a large table)
// runs on the thread that paints and takes input: it stops now and then so
// the window keeps answering.

/** How long the work may hold the thread between breaks. */
export const WORK_SLICE_MS = 30;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A break-taker for one piece of work: each call yields once a slice has passed since the last break. */
export function pacer(sliceMs = WORK_SLICE_MS): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < sliceMs) return;
    await nextTask();
    since = performance.now();
  };
}
