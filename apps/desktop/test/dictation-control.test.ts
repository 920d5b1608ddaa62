import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import DictationControl from '../src/lib/views/dictation/DictationControl.svelte';
import { click, render } from '../../../packages/ui/test/render';

const chart = vi.hoisted(() => {
  type Fake = { paths: string[]; context: Record<string, unknown> };
  const subscribers = new Set<(s: unknown) => void>();
  const state = (fake: Fake) => ({
    value: {},
    context: fake.context,
    matches: (path: string) => fake.paths.some((p) => p === path || p.startsWith(path + '.')),
  });
  let current = state({ paths: ['selectFile.ready'], context: { userInput: '', lastUserInput: '', summary: {} } });
  return {
    sent: [] as unknown[],
    set(fake: Fake) {
      current = state(fake);
      for (const s of subscribers) s(current);
    },
    store: {
      subscribe(run: (s: unknown) => void) {
        subscribers.add(run);
        run(current);
        return () => subscribers.delete(run);
      },
    },
  };
});
vi.mock('@ostrel/sharedlib', async (original) => ({
  ...(await original<object>()),
  goalKeepState: chart.store,
  goalKeepSend: (event: unknown) => void chart.sent.push(event),
}));

const context = (over: Record<string, unknown> = {}) => ({ userInput: '', lastUserInput: '', summary: {}, ...over });
const keeper = (recorder: string, summarizer = 'ready') => [`keeper.recorder.${recorder}`, `keeper.summarizer.${summarizer}`];
const show = (paths: string[], over?: Record<string, unknown>) => {
  chart.set({ paths, context: context(over) });
  flushSync();
};
const testid = (root: HTMLElement, id: string) => root.querySelector<HTMLButtonElement>(`[data-testid=${id}]`);

beforeEach(() => {
  chart.sent.length = 0;
  show(['selectFile.ready']);
});

describe('the dictation control', () => {
  it.each([
    ['closed', ['selectFile.ready'], { start: true, stop: null, cancel: null, close: null }, ''],
    ['waiting for a device', keeper('pendingRecord'), { start: false, stop: null, cancel: false, close: true }, 'Waiting for a recording device...'],
    ['listening', keeper('recording'), { start: null, stop: true, cancel: true, close: true }, 'Listening...'],
    ['planning', keeper('complete', 'starting'), { start: true, stop: null, cancel: true, close: true }, 'Planning your day...'],
    ['done', keeper('complete', 'complete'), { start: true, stop: null, cancel: false, close: true }, ''],
  ])('%s: which controls it offers', (_name, paths, offered, status) => {
    const root = render(DictationControl);
    show(paths);
    const state = (id: string) => {
      const b = testid(root, id);
      return b === null ? null : !b.disabled;
    };
    expect({
      start: state('dictation-start'),
      stop: state('dictation-stop'),
      cancel: state('dictation-cancel'),
      close: state('dictation-close'),
    }).toEqual(offered);
    if (status) expect(testid(root, 'dictation-status')!.textContent?.trim()).toBe(status);
  });

  it('sends the chart its events', () => {
    const root = render(DictationControl);
    click(testid(root, 'dictation-start'));
    show(keeper('recording'));
    click(testid(root, 'dictation-stop'));
    click(testid(root, 'dictation-cancel'));
    click(testid(root, 'dictation-close'));
    expect(chart.sent).toEqual([{ type: 'MIC_CLICK' }, { type: 'MIC_CLICK' }, { type: 'CANCEL_CLICK' }, { type: 'EXIT_ASSISTANT' }]);
  });

  it('shows the words as they come, then the plan as text', () => {
    const root = render(DictationControl);
    show(keeper('recording'), { userInput: 'write the <b>report</b>' });
    expect(testid(root, 'dictation-text')!.textContent).toBe('write the <b>report</b>');
    show(keeper('complete', 'complete'), {
      lastUserInput: 'write the <b>report</b>',
      summary: { tasks: ['<img src=x onerror=alert(1)> Report'], events: [], goals: ['Ship it'] },
    });
    const plan = testid(root, 'dictation-plan')!;
    expect(plan.querySelector('img')).toBeNull();
    expect(Array.from(plan.querySelectorAll('h4')).map((h) => h.textContent)).toEqual(['Tasks', 'Goals']);
    expect(Array.from(plan.querySelectorAll('li')).map((li) => li.textContent)).toEqual([
      '<img src=x onerror=alert(1)> Report',
      'Ship it',
    ]);
    expect(testid(root, 'dictation-text')!.textContent).toBe('write the <b>report</b>');
    // Closed, nothing of the last dictation is shown.
    show(['selectFile.ready'], { summary: { tasks: ['old'] }, lastUserInput: 'old words' });
    expect(testid(root, 'dictation-plan')).toBeNull();
    expect(testid(root, 'dictation-text')).toBeNull();
  });
});
