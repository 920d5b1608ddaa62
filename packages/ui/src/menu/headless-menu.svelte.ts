import { createAttachmentKey } from 'svelte/attachments';
import { tick } from 'svelte';

const ITEM_SELECTOR = '[role="menuitem"]:not([aria-disabled="true"]):not([disabled])';
let menuCount = 0;

/**
 * Behaviour of a menu without looks: opens on a click of its trigger, closes on
 * choosing an item, on a click outside and on Escape; arrow keys move between items.
 */
export class HeadlessMenu {
  open = $state(false);
  readonly triggerId: string;
  readonly panelId: string;
  #trigger: HTMLElement | null = null;
  #panel: HTMLElement | null = null;
  // Fixed keys, so a re-render does not detach and re-attach the elements.
  readonly #triggerKey = createAttachmentKey();
  readonly #panelKey = createAttachmentKey();

  constructor() {
    const n = ++menuCount;
    this.triggerId = `menu-trigger-${n}`;
    this.panelId = `menu-panel-${n}`;
  }

  /** Props to spread on the element that opens the menu. */
  get triggerProps() {
    return {
      id: this.triggerId,
      type: 'button' as const,
      'aria-haspopup': 'menu' as const,
      'aria-expanded': this.open,
      'aria-controls': this.open ? this.panelId : undefined,
      onclick: () => this.toggle(),
      onkeydown: (event: KeyboardEvent) => this.#onTriggerKey(event),
      [this.#triggerKey]: this.#attachTrigger,
    };
  }

  /** Props to spread on the panel that holds the items. */
  get panelProps() {
    return {
      id: this.panelId,
      role: 'menu' as const,
      tabindex: -1,
      'aria-labelledby': this.triggerId,
      onkeydown: (event: KeyboardEvent) => this.#onPanelKey(event),
      onclick: (event: MouseEvent) => this.#onPanelClick(event),
      [this.#panelKey]: this.#attachPanel,
    };
  }

  toggle(): void {
    if (this.open) this.close();
    else this.show();
  }

  show(focus: 'panel' | 'first' | 'last' = 'panel'): void {
    this.open = true;
    void tick().then(() => {
      if (!this.open || !this.#panel) return;
      if (focus === 'panel') this.#panel.focus();
      else this.#focusItem(focus === 'first' ? 0 : this.#items().length - 1);
    });
  }

  close(restoreFocus = false): void {
    if (!this.open) return;
    this.open = false;
    if (restoreFocus) this.#trigger?.focus();
  }

  #attachTrigger = (node: HTMLElement) => {
    this.#trigger = node;
    return () => {
      if (this.#trigger === node) this.#trigger = null;
    };
  };

  #attachPanel = (node: HTMLElement) => {
    this.#panel = node;
    const onOutside = (event: Event) => {
      const target = event.target as Node | null;
      if (!target || node.contains(target) || this.#trigger?.contains(target)) return;
      this.close();
    };
    // Registered after the opening click has finished its dispatch.
    const timer = setTimeout(() => document.addEventListener('click', onOutside, true));
    return () => {
      clearTimeout(timer);
      document.removeEventListener('click', onOutside, true);
      if (this.#panel === node) this.#panel = null;
    };
  };

  #items(): HTMLElement[] {
    return this.#panel ? Array.from(this.#panel.querySelectorAll<HTMLElement>(ITEM_SELECTOR)) : [];
  }

  #focusItem(index: number): void {
    const items = this.#items();
    if (items.length === 0) return;
    items[Math.max(0, Math.min(index, items.length - 1))].focus();
  }

  #onTriggerKey(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      this.show(event.key === 'ArrowDown' ? 'first' : 'last');
    }
  }

  #onPanelKey(event: KeyboardEvent): void {
    const items = this.#items();
    const current = items.indexOf(document.activeElement as HTMLElement);
    switch (event.key) {
      case 'ArrowDown':
        this.#focusItem(current < 0 ? 0 : current + 1);
        break;
      case 'ArrowUp':
        this.#focusItem(current < 0 ? items.length - 1 : current - 1);
        break;
      case 'Home':
        this.#focusItem(0);
        break;
      case 'End':
        this.#focusItem(items.length - 1);
        break;
      case 'Escape':
        this.close(true);
        break;
      case 'Tab':
        this.close();
        return;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  #onPanelClick(event: MouseEvent): void {
    const item = (event.target as Element | null)?.closest('[role="menuitem"]');
    if (!item || !this.#panel?.contains(item)) return;
    if (item.getAttribute('aria-disabled') === 'true' || item.hasAttribute('disabled')) return;
    this.close(true);
  }
}
