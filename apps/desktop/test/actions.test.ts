import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shortcut } from '../src/lib/actions/shortcut';
import { clickOutside } from '../src/lib/actions/click-outside';

let logs: string[];
beforeEach(() => {
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...args) => void logs.push(args.join(' ')));
});
afterEach(() => vi.restoreAllMocks());

function press(
  code: string,
  mods: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean } = {},
) {
  const event = new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...mods });
  window.dispatchEvent(event);
  return event;
}

describe('keyboard shortcuts', () => {
  const searchKeys = { code: 'KeyF', control: true };
  // [keys, modifiers, runs, log line]
  const cases: [string, Parameters<typeof press>[1], boolean, string?][] = [
    ['Control+F', { ctrlKey: true }, true, 'Key pressed: KeyF, Alt: false, Ctrl: true'],
    ['Command+F', { metaKey: true }, true, 'Key pressed: KeyF, Alt: false, Ctrl: true'],
    ['Control+Command+F', { ctrlKey: true, metaKey: true }, true, 'Key pressed: KeyF, Alt: false, Ctrl: true'],
    ['Control+Shift+F', { ctrlKey: true, shiftKey: true }, false],
    ['Control+Alt+F', { ctrlKey: true, altKey: true }, false],
    ['F alone', {}, false],
  ];

  it.each(cases)('%s', (_keys, mods, runs, line) => {
    const callback = vi.fn();
    const node = document.createElement('button');
    const action = shortcut(node, { ...searchKeys, callback });
    const event = press('KeyF', mods);
    expect(callback).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(event.defaultPrevented).toBe(runs);
    expect(logs).toEqual(line ? [line] : []);
    action.destroy?.();
  });

  it('every matching listener runs, so one Escape closes every overlay', () => {
    const first = vi.fn();
    const second = vi.fn();
    const a = shortcut(document.createElement('div'), { code: 'Escape', callback: first });
    const b = shortcut(document.createElement('div'), { code: 'Escape', callback: second });
    press('Escape');
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
    expect(logs).toEqual([
      'Key pressed: Escape, Alt: false, Ctrl: false',
      'Key pressed: Escape, Alt: false, Ctrl: false',
    ]);
    a.destroy?.();
    b.destroy?.();
  });

  it('clicks its element without a callback; new parameters replace, empty ones and removal end it', () => {
    const node = document.createElement('button');
    const clicks = vi.fn();
    node.addEventListener('click', clicks);
    const action = shortcut(node, { code: 'KeyN', alt: true });
    press('KeyN', { altKey: true });
    expect(clicks).toHaveBeenCalledTimes(1);

    action.update?.({ code: 'KeyM', alt: true });
    press('KeyN', { altKey: true });
    press('KeyM', { altKey: true });
    expect(clicks).toHaveBeenCalledTimes(2);

    action.update?.(null);
    press('KeyM', { altKey: true });
    expect(clicks).toHaveBeenCalledTimes(2);

    action.update?.({ code: 'KeyM', alt: true });
    action.destroy?.();
    press('KeyM', { altKey: true });
    expect(clicks).toHaveBeenCalledTimes(2);
  });
});

describe('clicks outside an element', () => {
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('reports clicks outside, not inside, not prevented ones, and not the one that drew it', async () => {
    const panel = document.createElement('div');
    const inside = document.createElement('button');
    const outside = document.createElement('button');
    panel.append(inside);
    document.body.append(panel, outside);
    const seen: boolean[] = [];
    panel.addEventListener('click_outside', (e) => seen.push(e.bubbles));
    document.body.addEventListener('click_outside', () => seen.push(true));

    const action = clickOutside(panel);
    outside.click(); // still the turn that drew the panel
    await nextTurn();
    inside.click();
    outside.click();
    const prevented = (e: Event) => e.preventDefault();
    outside.addEventListener('click', prevented);
    outside.click();
    outside.removeEventListener('click', prevented);
    expect(seen).toEqual([false]);

    action.destroy?.();
    outside.click();
    expect(seen).toEqual([false]);
  });

  it('a pointer click pressed before the element was drawn is not outside it, however late it ends', async () => {
    const panel = document.createElement('div');
    const outside = document.createElement('button');
    document.body.append(panel, outside);
    let closed = 0;
    panel.addEventListener('click_outside', () => closed++);
    const pointerClick = (target: Element) =>
      target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }));

    const action = clickOutside(panel);
    await nextTurn();
    pointerClick(outside); // the release of the press that opened the panel
    expect(closed).toBe(0);
    outside.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, detail: 1 }));
    pointerClick(outside);
    expect(closed).toBe(1);
    action.destroy?.();
  });
});
