import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import type { Goal } from '@ostrel/common';
import { goals, initialViewer, setHandler, viewer } from '@ostrel/sharedlib';
import GoalViewer from '../src/lib/views/goals/GoalViewer.svelte';
import { goalRows, goalsHeading } from '../src/lib/state/goals/goal-table';
import StatusPickerFixture from './fixtures/StatusPickerFixture.svelte';
import { click, key, render, settle } from '../../../packages/ui/test/render';
import { platformWith } from '../../../packages/sharedlib/test/null-handler';

const NOW = new Date('2025-03-10T12:00:00Z');

function goal(UID: string, over: Partial<Goal> = {}): Goal {
  return {
    UID,
    title: `Goal ${UID}`,
    dueDate: '2025-03-20T12:00:00Z',
    status: 'onTrack',
    createdDate: '',
    assignee: '',
    ...over,
  };
}

function fill(...list: Goal[]) {
  goals.set({ list: new Map(list.map((g) => [g.UID, g])), loaded: true, modalOpen: false });
  flushSync();
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  setHandler(platformWith({ saveGoals: async () => {} }));
  viewer.set(initialViewer(NOW));
  fill();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const rowIds = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('tbody tr')].map((r) => r.dataset.goalId);
const cell = (root: HTMLElement, id: string, column: string) =>
  root.querySelector(`tr[data-goal-id="${id}"] [data-column=${column}]`)?.textContent?.trim();
const picker = (root: HTMLElement, id: string) =>
  root.querySelector<HTMLButtonElement>(`tr[data-goal-id="${id}"] button[aria-haspopup=listbox]`)!;
const byText = (root: ParentNode, selector: string, text: string) =>
  [...root.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.trim() === text) ?? null;

describe('goal rows', () => {
  it('sort latest due first, put unreadable due dates last without a text, and name a missing assignee "You"', () => {
    const list = new Map(
      [
        goal('soon', { dueDate: '2025-03-13T23:00:00Z', assignee: 'Ada' }),
        goal('broken', { dueDate: 'next year' }),
        goal('late', { dueDate: '2025-06-01T00:00:00Z' }),
        goal('missing', { dueDate: undefined as unknown as string }),
        goal('past', { dueDate: '2023-12-30T14:07:25.549Z' }),
      ].map((g) => [g.UID, g]),
    );
    const rows = goalRows(list, NOW);
    expect(rows.map((r) => r.id)).toEqual(['late', 'soon', 'past', 'broken', 'missing']);
    expect(rows.map((r) => r.date)).toEqual(['in 2 months', 'in 3 days', expect.stringMatching(/ ago$/), '', '']);
    expect(rows.map((r) => r.assignee.name)).toEqual(['You', 'Ada', 'You', 'You', 'You']);
  });

  it.each([
    ['all', 'all', 'Goals'],
    ['inbox', 'day', 'Goals - Inbox due today'],
    ['all', 'week', 'Goals due this week'],
    ['inbox', 'month', 'Goals - Inbox due this month'],
  ] as const)('heading for folder %s and grain %s: %s', (folder, grain, text) => {
    expect(goalsHeading(folder, grain)).toBe(text);
  });
});

describe('the goals view', () => {
  it('lists the goals, adds the sample goal and draws a goal with a status the picker does not offer', () => {
    fill(goal('a', { title: 'First line\nsecond line', status: 'notDoing' }));
    const root = render(GoalViewer);
    expect(root.textContent).toContain('The goals screen is in development and does not work fully.');
    expect(root.querySelector('h1')?.textContent).toBe('Goals due this week');
    expect(cell(root, 'a', 'goal')).toBe('First line\nsecond line');
    expect(picker(root, 'a').textContent?.trim()).toBe('Not Started');
    expect(root.querySelector(`tr[data-goal-id="a"] .sr-only`)?.textContent).toBe(', a');

    click(byText(root, 'button', 'Create new goal'));
    const added = [...get(goals).list.values()].find((g) => g.UID !== 'a')!;
    expect(added).toMatchObject({
      title: 'Deliver the beta version of the app',
      dueDate: '2023-12-30T14:07:25.549Z',
      status: 'notStarted',
    });
    expect(rowIds(root)).toEqual(['a', added.UID]);
    // The goal that does not draw in the picker keeps its status.
    expect(get(goals).list.get('a')!.status).toBe('notDoing');
  });

  it('while goals cannot be saved: the reason is shown and adding is refused', () => {
    const unsavable =
      'Goals cannot be saved until /cache/save-goals-data.json is fixed or removed: Is a directory (os error 21)';
    goals.set({ list: new Map(), loaded: false, modalOpen: false, unsavable });
    const root = render(GoalViewer);
    expect(root.querySelector('[data-testid=goals-unsavable]')?.textContent?.trim()).toBe(unsavable);
    const add = byText(root, 'button', 'Create new goal') as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    click(add);
    expect(get(goals).list.size).toBe(0);
  });

  it('sets a status picked in a row on that goal only', async () => {
    fill(goal('a', { status: 'onTrack' }), goal('b', { status: 'done', dueDate: '2025-03-15T00:00:00Z' }));
    const root = render(GoalViewer);
    click(picker(root, 'b'));
    await settle();
    const list = root.querySelector('[role=listbox]')!;
    expect([...list.querySelectorAll('[role=option]')].map((o) => o.textContent?.trim())).toEqual([
      'Not Started',
      'On track',
      'Needs attention',
      'At risk',
      'Done',
    ]);
    expect(list.classList.contains('max-h-60')).toBe(true);
    expect(list.querySelector('[aria-selected=true]')?.textContent?.trim()).toBe('Done');
    click(byText(list, '[role=option]', 'At risk'));
    expect(root.querySelector('[role=listbox]')).toBeNull();
    expect([...get(goals).list.values()].map((g) => [g.UID, g.status])).toEqual([
      ['a', 'onTrack'],
      ['b', 'atRisk'],
    ]);
  });

  it('keeps every picker with its own goal when rows reorder or go', () => {
    fill(goal('a', { status: 'atRisk', dueDate: '2025-05-01T00:00:00Z' }), goal('b', { status: 'done' }));
    const root = render(GoalViewer);
    const shown = () => rowIds(root).map((id) => [id, picker(root, id!).textContent?.trim()]);
    expect(shown()).toEqual([
      ['a', 'At risk'],
      ['b', 'Done'],
    ]);
    goals.update((g) => (g.list.set('a', { ...g.list.get('a')!, dueDate: '2024-01-01T00:00:00Z' }), g));
    flushSync();
    expect(shown()).toEqual([
      ['b', 'Done'],
      ['a', 'At risk'],
    ]);
    goals.update((g) => (g.list.delete('b'), g));
    flushSync();
    expect(shown()).toEqual([['a', 'At risk']]);
  });

  it('deletes the selected goals in one update and forgets selected goals that are gone', () => {
    fill(goal('a'), goal('b', { dueDate: '2025-03-19T00:00:00Z' }), goal('c', { dueDate: '2025-03-18T00:00:00Z' }));
    const root = render(GoalViewer);
    const box = (id: string) => root.querySelector<HTMLInputElement>(`tr[data-goal-id="${id}"] input[type=checkbox]`)!;
    const tick = (input: HTMLInputElement) => {
      input.checked = !input.checked;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      flushSync();
    };
    expect(byText(root, 'button', 'Delete selected')).toBeNull();
    tick(box('a'));
    tick(box('c'));
    expect(root.querySelector('tr[data-goal-id="a"]')!.className).toContain('bg-gray-50');
    expect(byText(root, 'button', 'Bulk edit')!.hasAttribute('disabled')).toBe(true);
    const updates = vi.fn();
    const stop = goals.subscribe(updates);
    updates.mockClear();
    click(byText(root, 'button', 'Delete selected'));
    stop();
    expect(updates).toHaveBeenCalledTimes(1);
    expect(rowIds(root)).toEqual(['b']);
    expect(byText(root, 'button', 'Delete selected')).toBeNull();

    tick(box('b'));
    goals.update((g) => (g.list.delete('b'), g));
    flushSync();
    expect(byText(root, 'button', 'Delete selected')).toBeNull();
    fill(goal('b'));
    expect(box('b').checked).toBe(false);

    const all = root.querySelector<HTMLInputElement>('thead input[type=checkbox]')!;
    fill(goal('x'), goal('y'));
    tick(all);
    expect([box('x').checked, box('y').checked]).toEqual([true, true]);
    tick(all);
    expect([box('x').checked, box('y').checked]).toEqual([false, false]);
  });
});

describe('the status picker', () => {
  it('tells only of the user picking a different status, never of a value the table hands it', async () => {
    const onchange = vi.fn();
    const root = render(StatusPickerFixture, { initial: 'onTrack', onchange });
    const button = root.querySelector<HTMLButtonElement>('button[aria-haspopup=listbox]')!;
    click(root.querySelector('[data-testid=from-table]'));
    expect(button.textContent?.trim()).toBe('At risk');
    expect(onchange).not.toHaveBeenCalled();

    click(button);
    await settle();
    click(byText(root, '[role=option]', 'At risk'));
    expect(onchange).not.toHaveBeenCalled();

    click(button);
    await settle();
    const list = root.querySelector('[role=listbox]')!;
    key(list, 'ArrowDown');
    key(list, 'Enter');
    expect(onchange).toHaveBeenCalledTimes(1);
    expect(onchange.mock.calls[0][0]).toMatchObject({ obj: { id: 'g1' }, value: 'done' });
    expect(button.textContent?.trim()).toBe('Done');
  });

  // Opened from the button by keyboard, the list starts on the shown status ("On track").
  it.each([
    { opener: 'ArrowDown', keys: ['ArrowDown', 'Enter'], picked: 'needsAttention' },
    { opener: 'ArrowUp', keys: ['ArrowUp', ' '], picked: 'notStarted' },
    { opener: 'ArrowDown', keys: ['ArrowUp', 'ArrowUp', 'ArrowUp', 'Enter'], picked: 'notStarted' },
    { opener: 'ArrowDown', keys: ['End', 'ArrowDown', 'Enter'], picked: 'done' },
    { opener: 'ArrowDown', keys: ['End', 'Home', 'ArrowDown', 'ArrowDown', 'Enter'], picked: 'needsAttention' },
    { opener: 'ArrowDown', keys: ['ArrowDown', 'Tab'], picked: undefined },
  ])('$opener then $keys picks $picked', async ({ opener, keys, picked }) => {
    const onchange = vi.fn();
    const root = render(StatusPickerFixture, { initial: 'onTrack', onchange });
    const button = root.querySelector<HTMLButtonElement>('button[aria-haspopup=listbox]')!;
    key(button, opener);
    await settle();
    const list = root.querySelector<HTMLElement>('[role=listbox]')!;
    expect(document.activeElement).toBe(list);
    expect(list.getAttribute('aria-activedescendant')).toBe(
      root.querySelector('[role=option][data-status=onTrack]')!.id,
    );
    for (const name of keys) key(list, name);
    expect(root.querySelector('[role=listbox]')).toBeNull();
    expect(onchange.mock.calls.map(([e]) => e.value)).toEqual(picked ? [picked] : []);
    // Picking gives the focus back to the button; Tab moves on and leaves it be.
    expect(document.activeElement === button).toBe(picked !== undefined);
  });

  it('shows "Not Started" for a missing status and closes on Escape without a change', async () => {
    const onchange = vi.fn();
    const root = render(StatusPickerFixture, { initial: undefined, onchange });
    const button = root.querySelector<HTMLButtonElement>('button[aria-haspopup=listbox]')!;
    expect(button.textContent?.trim()).toBe('Not Started');
    click(button);
    await settle();
    key(root.querySelector('[role=listbox]'), 'Escape');
    expect(root.querySelector('[role=listbox]')).toBeNull();
    expect(onchange).not.toHaveBeenCalled();
  });
});
