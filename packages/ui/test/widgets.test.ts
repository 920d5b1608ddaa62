import { afterEach, describe, expect, it, vi } from 'vitest';
import MenuButtonFixture from './fixtures/MenuButtonFixture.svelte';
import SwitchFixture from './fixtures/SwitchFixture.svelte';
import SelectFixture from './fixtures/SelectFixture.svelte';
import AlertBannerFixture from './fixtures/AlertBannerFixture.svelte';
import SvgIconFixture from './fixtures/SvgIconFixture.svelte';
import ToasterFixture from './fixtures/ToasterFixture.svelte';
import { flushSync } from 'svelte';
import { click, render, settle } from './render';
import { showErrorToast, showSuccessToast } from '../src/toasts';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('MenuButton', () => {
  const trigger = (root: HTMLElement) => root.querySelector<HTMLButtonElement>('[aria-haspopup="menu"]')!;
  const popover = (root: HTMLElement) => root.querySelector<HTMLElement>('[data-menu-popover]');
  const backdrop = (root: HTMLElement) => root.querySelector<HTMLElement>('[data-menu-backdrop]');

  it('toggles on the trigger and closes on the backdrop', async () => {
    const root = render(MenuButtonFixture);
    expect(popover(root)).toBeNull();
    click(trigger(root));
    await settle();
    expect(popover(root)).not.toBeNull();
    expect(backdrop(root)).not.toBeNull();
    expect(trigger(root).getAttribute('aria-expanded')).toBe('true');

    click(backdrop(root));
    await settle();
    expect(popover(root)).toBeNull();
    expect(backdrop(root)).toBeNull();

    click(trigger(root));
    click(trigger(root));
    await settle();
    expect(popover(root)).toBeNull();
  });

  it('stays open when a row is chosen, and a disabled row still gets its click', async () => {
    const chosen: string[] = [];
    const root = render(MenuButtonFixture, { chosen });
    click(trigger(root));
    await settle();
    const [live, redo] = Array.from(popover(root)!.querySelectorAll('a'));
    expect(redo.getAttribute('aria-disabled')).toBe('true');
    click(live);
    click(redo);
    await settle();
    expect(chosen).toEqual(['switch']);
    expect(popover(root)).not.toBeNull();
  });

  it('places the popover above the trigger, on its starting edge', async () => {
    const original = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const box = this.hasAttribute('data-menu-popover')
        ? { x: 0, y: 0, width: 200, height: 80 }
        : this.hasAttribute('aria-haspopup')
          ? { x: 100, y: 500, width: 40, height: 30 }
          : null;
      if (!box) return original.call(this);
      return { ...box, left: box.x, top: box.y, right: box.x + box.width, bottom: box.y + box.height, toJSON() {} };
    });
    const popoverSize = (side: 'offsetWidth' | 'offsetHeight', size: number) =>
      vi.spyOn(HTMLElement.prototype, side, 'get').mockImplementation(function (this: HTMLElement) {
        return this.hasAttribute('data-menu-popover') ? size : 0;
      });
    // A window of 1024 by 768 pixels, room enough above the trigger.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this === document.documentElement ? 1024 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this === document.documentElement ? 768 : 0;
    });
    popoverSize('offsetWidth', 200);
    popoverSize('offsetHeight', 80);
    const root = render(MenuButtonFixture);
    click(trigger(root));
    await settle();
    await vi.waitFor(() => expect(popover(root)!.style.top).toBe('420px'));
    expect(popover(root)!.style.left).toBe('100px');
  });

  it('names the trigger for assistive technology only when it has an icon', () => {
    expect(trigger(render(MenuButtonFixture)).textContent).toContain('Open recording menu');
    expect(trigger(render(MenuButtonFixture, { withIcon: false })).textContent).not.toContain('Open recording menu');
  });
});

describe('Switch', () => {
  const button = (root: HTMLElement) => root.querySelector<HTMLButtonElement>('[role="switch"]')!;

  it.each(['slider', 'inner'])('%s design: starts on, each click flips the value and submits it', (design) => {
    const submitted: string[] = [];
    const root = render(SwitchFixture, { design, submitted });
    expect(button(root).getAttribute('aria-checked')).toBe('true');
    click(button(root));
    expect(root.querySelector('output')!.textContent).toBe('off');
    expect(button(root).getAttribute('aria-checked')).toBe('false');
    click(button(root));
    expect(submitted).toEqual(['off', 'on']);
    expect(root.querySelector('output')!.textContent).toBe('on');
  });

  // The meeting menu is rebuilt on each opening around a value kept outside.
  it.each(['slider', 'inner'])('%s design: shows its bound value, given or changed outside', (design) => {
    const submitted: string[] = [];
    const root = render(SwitchFixture, { design, submitted, initial: 'off' });
    expect(button(root).getAttribute('aria-checked')).toBe('false');
    click(button(root));
    expect(submitted).toEqual(['on']);
    expect(button(root).getAttribute('aria-checked')).toBe('true');
    click(root.querySelector<HTMLButtonElement>('[data-testid="set-off"]')!);
    expect(button(root).getAttribute('aria-checked')).toBe('false');
    click(button(root));
    expect(submitted).toEqual(['on', 'on']);
  });

  it('inner design shows the label before a button reading on or off', () => {
    const root = render(SwitchFixture, { design: 'inner' });
    expect(button(root).textContent!.trim()).toBe('on');
    click(button(root));
    expect(button(root).textContent!.trim()).toBe('off');
    const label = root.querySelector(`#${button(root).getAttribute('aria-labelledby')}`)!;
    expect(label.textContent).toBe('Real-time transcribing');
    expect(label.compareDocumentPosition(button(root)) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('slider design draws the knob before the label and sizes the text', () => {
    const root = render(SwitchFixture, { fontSize: 20 });
    const label = root.querySelector(`#${button(root).getAttribute('aria-labelledby')}`)!;
    expect(button(root).compareDocumentPosition(label) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect((label.parentElement as HTMLElement).style.fontSize).toBe('20px');
  });

  it('any other design is a radio group bound to the value', () => {
    const root = render(SwitchFixture, { design: 'radio', options: ['on', 'off'] });
    expect(root.querySelector('legend')!.textContent).toBe('Real-time transcribing');
    const radios = Array.from(root.querySelectorAll<HTMLInputElement>('input[type="radio"]'));
    expect(radios.map((r) => r.value)).toEqual(['on', 'off']);
    expect(radios.map((r) => r.checked)).toEqual([true, false]);
    radios[1].checked = true;
    radios[1].dispatchEvent(new Event('change', { bubbles: true }));
    return settle().then(() => expect(root.querySelector('output')!.textContent).toBe('off'));
  });
});

describe('Select', () => {
  it('binds the value and calls onchange on every change, after the value is set', async () => {
    const seen: string[] = [];
    const root = render(SelectFixture, { seen });
    const select = root.querySelector('select')!;
    expect(select.value).toBe('Event');
    for (const next of ['Summary', '', 'Transcription']) {
      select.selectedIndex = Array.from(select.options).findIndex((o) => o.value === next);
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await settle();
    }
    expect(seen).toEqual(['Summary', '', 'Transcription']);
    expect(root.querySelector('output')!.textContent).toBe('Transcription');
  });

  it('is 350 pixels wide only with the "wide" class', () => {
    expect(render(SelectFixture, { classes: 'wide' }).querySelector('select')!.style.width).toBe('350px');
    expect(render(SelectFixture, { classes: 'widescreen' }).querySelector('select')!.style.width).toBe('');
  });
});

describe('AlertBanner', () => {
  it('shows the warning glyph and the message, with no link', () => {
    const root = render(AlertBannerFixture);
    expect(root.textContent).toContain('Microphone access is off.');
    expect(root.querySelector('svg')).not.toBeNull();
    expect(root.querySelector('a, button')).toBeNull();
  });
});

describe('SvgIcon', () => {
  const parts = (root: HTMLElement) => ({
    svgIcon: root.querySelector('[data-testid="svg-icon"] > div') as HTMLElement,
    ionIcon: root.querySelector('[data-testid="ion-icon"]') as HTMLElement,
  });

  it('draws an icon of the application table, merging its classes after the default square', () => {
    const { svgIcon } = parts(render(SvgIconFixture, { name: 'house' }));
    expect(svgIcon.querySelector('svg')).not.toBeNull();
    expect(svgIcon.className).toBe('h-6 w-6 text-red-500');
    expect(svgIcon.dataset.extra).toBe('yes');
  });

  it('leaves the container empty for "gearshape", which only the package table has', () => {
    const { svgIcon, ionIcon } = parts(render(SvgIconFixture, { name: 'gearshape' }));
    expect(svgIcon).not.toBeNull();
    expect(svgIcon.innerHTML).toBe('');
    expect(ionIcon.querySelector('svg')).not.toBeNull();
  });

  it('leaves the container empty for an unknown name', () => {
    const { svgIcon } = parts(render(SvgIconFixture, { name: 'check-circle-icon' }));
    expect(svgIcon.innerHTML).toBe('');
  });
});

describe('Toaster', () => {
  it('shows two error toasts stacked, newest on top, each gone 4000 ms after it appeared', async () => {
    vi.useFakeTimers();
    const root = render(ToasterFixture);
    const shown = () => Array.from(root.querySelectorAll('[role="status"]')).map((t) => t.textContent!.trim());
    showErrorToast('first');
    vi.advanceTimersByTime(1000);
    showErrorToast('second');
    showSuccessToast('saved');
    flushSync();
    expect(shown()).toEqual(['saved', 'second', 'first']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown()).toEqual(['second', 'first']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown()).toEqual(['second']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown()).toEqual([]);
  });
});
