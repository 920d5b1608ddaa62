import { afterEach } from 'vitest';

// Svelte transitions animate through the Web Animations API; the simulated DOM
// has no running timeline, so let every animation finish at once.
if (typeof Element !== 'undefined') {
  Object.defineProperty(Element.prototype, 'animate', {
    configurable: true,
    value() {
      const animation = {
        onfinish: null as null | (() => void),
        cancel() {},
        finish() {},
        play() {},
        pause() {},
        reverse() {},
        currentTime: 0,
        playState: 'finished',
        finished: Promise.resolve(),
      };
      queueMicrotask(() => animation.onfinish?.());
      return animation;
    },
  });
}

afterEach(() => {
  document.body.innerHTML = '';
});

// Svelte reads a select's choice through ':checked', which the simulated DOM
// matches only on inputs; browsers match the selected option too.
if (typeof HTMLSelectElement !== 'undefined') {
  const querySelector = HTMLSelectElement.prototype.querySelector;
  HTMLSelectElement.prototype.querySelector = function (this: HTMLSelectElement, selector: string) {
    if (selector === ':checked') return this.options[this.selectedIndex] ?? null;
    return querySelector.call(this, selector);
  } as typeof querySelector;
}
