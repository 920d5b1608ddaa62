import { afterEach, describe, expect, it, vi } from 'vitest';
import DropdownFixture from './fixtures/DropdownFixture.svelte';
import { click, key, render, settle } from './render';

function parts(root: HTMLElement) {
  return {
    trigger: root.querySelector<HTMLButtonElement>('[aria-haspopup="menu"]')!,
    panel: () => root.querySelector<HTMLElement>('[role="menu"]'),
    items: () => Array.from(root.querySelectorAll<HTMLElement>('[role="menuitem"]')),
  };
}

async function openMenu(root: HTMLElement) {
  const p = parts(root);
  click(p.trigger);
  await settle();
  expect(p.panel()).not.toBeNull();
  return p;
}

afterEach(() => vi.restoreAllMocks());

describe('Dropdown', () => {
  it('grows in from 95 % scale in 100 ms and leaves in 75 ms', async () => {
    const animate = vi.spyOn(Element.prototype, 'animate');
    const root = render(DropdownFixture);
    const { trigger } = await openMenu(root);
    const [keyframes, options] = animate.mock.calls.at(-1)!;
    expect((options as KeyframeAnimationOptions).duration).toBe(100);
    const first = (keyframes as Keyframe[])[0];
    expect(first.opacity).toBe('0');
    expect(String(first.transform)).toContain('scale(0.95)');

    click(trigger);
    await settle();
    expect((animate.mock.calls.at(-1)![1] as KeyframeAnimationOptions).duration).toBe(75);
  });

  it('opens on a trigger click and closes on the next one', async () => {
    const root = render(DropdownFixture);
    const { trigger, panel } = parts(root);
    expect(panel()).toBeNull();
    expect(trigger.getAttribute('aria-expanded')).toBe('false');

    await openMenu(root);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(panel()!.getAttribute('aria-labelledby')).toBe(trigger.id);

    click(trigger);
    await settle();
    expect(panel()).toBeNull();
  });

  it('closes on choosing an item after running its handler, and gives focus back to the trigger', async () => {
    const chosen: string[] = [];
    const root = render(DropdownFixture, { chosen });
    const { trigger, panel, items } = await openMenu(root);
    click(items()[2]);
    await settle();
    expect(chosen).toEqual(['Schedule Meeting']);
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('stays open when a disabled item is clicked', async () => {
    const root = render(DropdownFixture);
    const { panel, items } = await openMenu(root);
    click(items()[1]);
    await settle();
    expect(panel()).not.toBeNull();
  });

  it('closes on a click outside, but not on a click inside the panel', async () => {
    const root = render(DropdownFixture);
    const { panel } = await openMenu(root);
    click(panel()!.firstElementChild);
    await settle();
    expect(panel()).not.toBeNull();

    click(root.querySelector('[data-testid="outside"]'));
    await settle();
    expect(panel()).toBeNull();
  });

  it('closes on Escape and gives focus back to the trigger', async () => {
    const root = render(DropdownFixture);
    const { trigger, panel } = await openMenu(root);
    expect(document.activeElement).toBe(panel());
    key(panel(), 'Escape');
    await settle();
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('moves between enabled items with the arrow keys, stopping at the ends', async () => {
    const root = render(DropdownFixture);
    const { panel, items } = await openMenu(root);
    const [memo, , schedule] = items();
    const focused = () => document.activeElement?.textContent?.trim();

    key(panel(), 'ArrowDown');
    expect(document.activeElement).toBe(memo);
    key(panel(), 'ArrowDown'); // skips the disabled item
    expect(document.activeElement).toBe(schedule);
    key(panel(), 'ArrowDown');
    expect(focused()).toBe('Schedule Meeting');
    key(panel(), 'ArrowUp');
    expect(focused()).toBe('Voice Memo');
    key(panel(), 'End');
    expect(focused()).toBe('Schedule Meeting');
    key(panel(), 'Home');
    expect(focused()).toBe('Voice Memo');
  });

  it('opens from the keyboard on the trigger with the first item focused', async () => {
    const root = render(DropdownFixture);
    const { trigger, panel } = parts(root);
    key(trigger, 'ArrowDown');
    await settle();
    expect(panel()).not.toBeNull();
    expect(document.activeElement?.textContent?.trim()).toBe('Voice Memo');
  });

  it('aligns the panel by origin, right by default, and joins the extra classes as given', async () => {
    const right = await openMenu(render(DropdownFixture, { myClass: 'w-56' }));
    expect(right.panel()!.className.split(' ')).toEqual(expect.arrayContaining(['right-0', 'min-w-[8rem]', 'w-56']));
    // No conflict resolution: both widths stay.
    const left = await openMenu(render(DropdownFixture, { origin: 'left', myClass: 'min-w-[12rem]' }));
    expect(left.panel()!.className.split(' ')).toEqual(
      expect.arrayContaining(['left-0', 'min-w-[8rem]', 'min-w-[12rem]']),
    );
    expect(left.panel()!.className).not.toContain('right-0');
  });

  it('draws the chevron only when asked', () => {
    const plain = render(DropdownFixture);
    expect(parts(plain).trigger.querySelector('svg')).toBeNull();
    expect(parts(plain).trigger.textContent).toContain('Options');
    const chevron = render(DropdownFixture, { showChevron: true });
    expect(parts(chevron).trigger.querySelector('svg')).not.toBeNull();
  });

  it("works with the caller's own trigger", async () => {
    const chosen: string[] = [];
    const root = render(DropdownFixture, { ownTrigger: true, chosen });
    const trigger = root.querySelector<HTMLButtonElement>('[data-testid="own-trigger"]')!;
    expect(trigger.getAttribute('aria-haspopup')).toBe('menu');
    click(trigger);
    await settle();
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    click(root.querySelector('[role="menuitem"]'));
    await settle();
    expect(chosen).toEqual(['See interactions']);
    expect(root.querySelector('[role="menu"]')).toBeNull();
  });
});
