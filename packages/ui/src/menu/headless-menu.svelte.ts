import { createAttachmentKey } from 'svelte/attachments';
import { tick } from 'svelte';

const ENABLED = ':not([aria-disabled="true"]):not([disabled])';
let menuCount = 0;

/** A menu that picks one value: the focus stays on the list, the keys move a highlight. */
export interface ListboxOptions {
  /** Index of the option shown as chosen; the list opens on it. */
  selected: () => number;
}

/**
 * Behaviour of a menu without looks: opens on a click of its trigger, closes on
 * choosing an item, on a click outside and on Escape; arrow keys move between items.
 * As a listbox, the arrows move the highlighted option and Enter or Space picks it.
 */
export class HeadlessMenu {
  open = $state(false);
  /** The highlighted option of a listbox. */
  active = $state(0);
  readonly triggerId: string;
  readonly panelId: string;
  readonly #listbox: ListboxOptions | undefined;
  readonly #itemSelector: string;
  #trigger: HTMLElement | null = null;
  #panel: HTMLElement | null = null;
  // Fixed keys, so a re-render does not detach and re-attach the elements.
  readonly #triggerKey = createAttachmentKey();
  readonly #panelKey = createAttachmentKey();

  constructor(options: { listbox?: ListboxOptions } = {}) {
    const n = ++menuCount;
    this.triggerId = `menu-trigger-${n}`;
    this.panelId = `menu-panel-${n}`;
    this.#listbox = options.listbox;
    this.#itemSelector = `[role="${this.#listbox ? 'option' : 'menuitem'}"]`;
  }

  /** The id a listbox's option at `index` carries, so the list can name the highlighted one. */
  optionId(index: number): string {
    return `${this.panelId}-${index}`;
  }

  /** Props to spread on the element that opens the menu. */
  get triggerProps() {
    return {
      id: this.triggerId,
      type: 'button' as const,
      'aria-haspopup': this.#listbox ? ('listbox' as const) : ('menu' as const),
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
      role: this.#listbox ? ('listbox' as const) : ('menu' as const),
      tabindex: -1,
      'aria-labelledby': this.triggerId,
      'aria-activedescendant': this.#listbox && this.open ? this.optionId(this.active) : undefined,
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
    if (this.#listbox) {
      this.active = Math.max(0, this.#listbox.selected());
      focus = 'panel';
    }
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
    return this.#panel ? Array.from(this.#panel.querySelectorAll<HTMLElement>(this.#itemSelector + ENABLED)) : [];
  }

  #focusItem(index: number): void {
    const items = this.#items();
    if (items.length === 0) return;
    const clamped = Math.max(0, Math.min(index, items.length - 1));
    if (this.#listbox) this.active = clamped;
    else items[clamped].focus();
  }

  #onTriggerKey(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      this.show(event.key === 'ArrowDown' ? 'first' : 'last');
    }
  }

  #onPanelKey(event: KeyboardEvent): void {
    const items = this.#items();
    const current = this.#listbox ? this.active : items.indexOf(document.activeElement as HTMLElement);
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
      case 'Enter':
      case ' ':
        // A menu's items are buttons and take these keys themselves.
        if (!this.#listbox) return;
        items[current]?.click();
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
    const item = (event.target as Element | null)?.closest(this.#itemSelector);
    if (!item || !this.#panel?.contains(item)) return;
    if (item.getAttribute('aria-disabled') === 'true' || item.hasAttribute('disabled')) return;
    this.close(true);
  }
}
