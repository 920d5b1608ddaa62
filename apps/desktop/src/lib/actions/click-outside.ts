// Tells an element about clicks outside it, for overlays that close then.
import type { ActionReturn } from 'svelte/action';

export function clickOutside(
  node: HTMLElement,
): ActionReturn<undefined, { onclick_outside: (e: CustomEvent) => void }> {
  // A pointer click whose press came before the element was drawn is the
  // click that drew it, however late its release arrives.
  let pressedSinceDrawn = false;
  const onPress = () => (pressedSinceDrawn = true);
  document.addEventListener('mousedown', onPress, true);
  const onClick = (event: MouseEvent) => {
    if (event.detail > 0 && !pressedSinceDrawn) return;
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
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('click', onClick);
    },
  };
}
