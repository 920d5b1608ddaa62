// Keyboard shortcuts bound to an element's lifetime. Command counts as
// Control, so the same shortcuts work with either keyboard.
import type { ActionReturn } from 'svelte/action';

export interface ShortcutParams {
  /** A keyboard code name, such as "KeyF" or "Escape". */
  code?: string;
  alt?: boolean;
  shift?: boolean;
  control?: boolean;
  /** Runs on a match; without one the element is clicked. */
  callback?: () => void;
}

export function matchesShortcut(params: ShortcutParams, event: KeyboardEvent): boolean {
  return (
    (params.alt ?? false) === event.altKey &&
    (params.shift ?? false) === event.shiftKey &&
    (params.control ?? false) === (event.ctrlKey || event.metaKey) &&
    params.code === event.code
  );
}

export function shortcut(
  node: HTMLElement,
  params?: ShortcutParams | null,
): ActionReturn<ShortcutParams | null | undefined> {
  let listener: ((event: KeyboardEvent) => void) | undefined;

  const remove = () => {
    if (listener) window.removeEventListener('keydown', listener);
    listener = undefined;
  };

  const install = (next: ShortcutParams | null | undefined) => {
    remove();
    if (!next?.code) return;
    const current = next;
    listener = (event) => {
      if (!matchesShortcut(current, event)) return;
      const control = event.ctrlKey || event.metaKey;
      console.log(`Key pressed: ${event.code}, Alt: ${event.altKey}, Ctrl: ${control}`);
      event.preventDefault();
      // Every matching listener runs: one Escape may close several overlays.
      if (current.callback) current.callback();
      else node.click();
    };
    window.addEventListener('keydown', listener);
  };

  install(params);
  return { update: install, destroy: remove };
}
