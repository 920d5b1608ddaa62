// A view whose code arrives on first use, as its own chunk: the page's main
// script stays small and starts sooner. The chunk is fetched once; a failed
// fetch is tried again on the next use.
import type { Component } from 'svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnyComponent = Component<any>;

export interface LazyView {
  /** The component once its chunk has arrived. */
  readonly current: AnyComponent | undefined;
  load(): Promise<AnyComponent>;
}

export function lazyView(importer: () => Promise<{ default: AnyComponent }>): LazyView {
  let current: AnyComponent | undefined;
  let pending: Promise<AnyComponent> | undefined;
  return {
    get current() {
      return current;
    },
    load() {
      pending ??= importer().then(
        (module) => (current = module.default),
        (e) => {
          pending = undefined;
          throw e;
        },
      );
      return pending;
    },
  };
}
