// Tells an element about clicks outside it, for overlays that close then.
import type { ActionReturn } from 'svelte/action';

export function clickOutside(
  node: HTMLElement,
): ActionReturn<undefined, { onclick_outside: (e: CustomEvent) => void }> {
  const onClick = (event: MouseEvent) => {
    const target = event.target as Node | null;
    // A target that left the page during the click was inside something drawn anew.
    if (event.defaultPrevented || !target || !target.isConnected || node.contains(target)) return;
    node.dispatchEvent(new CustomEvent('click_outside', { bubbles: false }));
  };
  // Listens from the next turn on, so the click that drew the element is not
  // taken as a click outside it.
  const timer = setTimeout(() => document.addEventListener('click', onClick));
  return {
    destroy() {
      clearTimeout(timer);
      document.removeEventListener('click', onClick);
    },
  };
}
