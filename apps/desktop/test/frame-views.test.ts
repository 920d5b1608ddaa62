import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { initialViewer, setHandler, userStoreHandle, viewer, type Viewer } from '@ostrel/sharedlib';
import ViewerFrame from '../src/lib/frame/ViewerFrame.svelte';
import NewItemPopover from '../src/lib/frame/NewItemPopover.svelte';
import NewItemDropdown from '../src/lib/frame/NewItemDropdown.svelte';
import AccountDropdownSmall from '../src/lib/frame/AccountDropdownSmall.svelte';
import Sidebar from '../src/lib/frame/Sidebar.svelte';
import TopNav from '../src/lib/frame/TopNav.svelte';
import HomePage from '../src/lib/views/home/HomePage.svelte';
import MainPage from '../src/lib/frame/MainPage.svelte';
import Titlebar from '../src/lib/components/Titlebar.svelte';
import { click, render, settle } from '../../../packages/ui/test/render';
import { platformWith } from '../../../packages/sharedlib/test/null-handler';
import { accountPage, calendarViewer, configPane, goalViewer } from '../src/lib/frame/lazy-views';

// The views off the first screen load on first use; here they are there from the start, so views draw at once.
await Promise.all([accountPage, calendarViewer, configPane, goalViewer].map((view) => view.load()));

const engine = vi.hoisted(() => ({ startNewRecording: vi.fn(async () => {}) }));
const account = vi.hoisted(() => ({
  signOut: vi.fn(),
  updateSidebar: vi.fn(async () => {}),
  openUrl: vi.fn(async (_url: string) => {}),
}));
vi.mock('@ostrel/sharedlib', async (original) => ({
  ...(await original<object>()),
  signOut: account.signOut,
  updateSidebar: account.updateSidebar,
  startNewRecording: engine.startNewRecording,
}));

const shell = vi.hoisted(() => ({ startDragging: vi.fn(async () => null) }));
vi.mock('@ostrel/nativelib', async (original) => ({ ...(await original<object>()), ...shell }));

let logs: string[];
beforeEach(() => {
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...args) => void logs.push(args.join(' ')));
  viewer.set(initialViewer());
  signIn(false);
});
afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

function signIn(signedIn: boolean) {
  userStoreHandle.store.update((m) => ({
    ...m,
    item: { ...m.item, idToken: signedIn ? 'token' : '', firstName: 'Ada', lastName: 'Moreau' },
  }));
  flushSync();
}

function assign(fields: Partial<Viewer>) {
  viewer.update((v) => Object.assign(v, fields));
  flushSync();
}

const byText = (root: ParentNode, selector: string, text: string) =>
  Array.from(root.querySelectorAll<HTMLElement>(selector)).find((e) => e.textContent?.trim() === text) ?? null;

async function openMenu(root: HTMLElement, trigger: string) {
  click(root.querySelector(trigger));
  await settle();
}

describe('the main column', () => {
  const shown = (root: HTMLElement) => root.querySelector<HTMLElement>('[data-testid=viewer-frame]')!.dataset.view;

  it('shows a visitor the about page wherever the view points, and the signed-in user the view itself', () => {
    const root = render(ViewerFrame);
    assign({ activeType: 'calendar' });
    expect(shown(root)).toBe('home');
    expect(root.querySelector('[data-testid=about-page]')).not.toBeNull();

    signIn(true);
    expect(shown(root)).toBe('calendar');
    expect(root.querySelector('[data-testid=about-page]')).toBeNull();

    assign({ activeType: 'home' });
    expect(root.querySelector('[data-testid=home-page]')).not.toBeNull();
    assign({ activeType: 'about' });
    expect(root.querySelector('[data-testid=about-page]')).not.toBeNull();
  });

  it('shows the settings pane with "Done", which goes home', () => {
    const root = render(ViewerFrame);
    assign({ activeType: 'config' });
    click(byText(root, 'button', 'Done'));
    expect(get(viewer).activeType).toBe('home');
    expect(shown(root)).toBe('home');
  });
});

describe('the top bar', () => {
  it('keeps the calendar button in place but invisible away from the calendar', () => {
    const root = render(TopNav);
    const gear = root.querySelector<HTMLButtonElement>('[data-testid=calendar-settings-button]')!;
    expect(gear.classList.contains('invisible')).toBe(true);
    assign({ activeType: 'calendar' });
    expect(gear.classList.contains('invisible')).toBe(false);
    click(gear);
    expect(get(viewer).calendarModalOpen).toBe(true);
    click(gear);
    expect(get(viewer).calendarModalOpen).toBe(false);
  });

  it('switches the time grain and highlights the current one', () => {
    const root = render(TopNav);
    const pressed = () => root.querySelector('button[aria-pressed=true]');
    expect(pressed()?.textContent?.trim()).toBe('Week');
    for (const [label, grain] of [
      ['Day', 'day'],
      ['Month', 'month'],
      ['Week', 'week'],
    ] as const) {
      click(byText(root, 'button', label));
      expect(get(viewer).timeGrain).toBe(grain);
      expect(pressed()?.textContent?.trim()).toBe(label);
    }
  });
});

describe('the menus', () => {
  it('new-item menu: "Voice Memo" records at once, the meeting items open the popover', async () => {
    const root = render(NewItemDropdown);
    const cases: [string, string, boolean, number][] = [
      ['Voice Memo', 'Creating a voice memo...', false, 1],
      ['Instant Meeting', 'Starting an instant meeting...', true, 1],
      ['Schedule Meeting', 'Scheduling a meeting...', true, 1],
    ];
    for (const [item, line, popover, recordings] of cases) {
      assign({ newItemModalOpen: false });
      logs.length = 0;
      await openMenu(root, '[data-testid=new-item-menu]');
      click(byText(root, '[role=menuitem]', item));
      expect(logs).toContain(line);
      expect(get(viewer).newItemModalOpen).toBe(popover);
      expect(engine.startNewRecording).toHaveBeenCalledTimes(recordings);
    }
  });

  it('account menu: "Sign in" for a visitor opens the browser on the sign-in page', async () => {
    setHandler(platformWith({ openUrl: account.openUrl }));
    const root = render(AccountDropdownSmall);
    await openMenu(root, '[data-testid=account-menu]');
    expect(Array.from(root.querySelectorAll('[role=menuitem]')).map((e) => e.textContent?.trim())).toEqual(['Sign in']);
    click(byText(root, '[role=menuitem]', 'Sign in'));
    await settle();
    const link = account.openUrl.mock.calls[0][0] as string;
    expect(link).toMatch(/\/account\/signin\?callbackUrl=.*%2Fprotected$/);
    expect(logs).toContain('Opening default browser: ' + link);
  });

  it('account menu: the user\'s name opens the account and refreshes the tree; "Sign out" signs out', async () => {
    signIn(true);
    const root = render(AccountDropdownSmall);
    await openMenu(root, '[data-testid=account-menu]');
    expect(Array.from(root.querySelectorAll('[role=menuitem]')).map((e) => e.textContent?.trim())).toEqual([
      'Ada Moreau',
      'Sign out',
    ]);
    click(byText(root, '[role=menuitem]', 'Ada Moreau'));
    expect(get(viewer).activeType).toBe('account');
    expect(account.updateSidebar).toHaveBeenCalledTimes(1);
    await openMenu(root, '[data-testid=account-menu]');
    click(byText(root, '[role=menuitem]', 'Sign out'));
    expect(account.signOut).toHaveBeenCalledTimes(1);
  });
});

describe('the new-meeting popover', () => {
  const popover = (root: HTMLElement) => root.querySelector('[data-testid=new-meeting-popover]');

  it('shows the date and time it was drawn at, and keeps them', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 15, 14, 5));
    const root = render(NewItemPopover);
    assign({ newItemModalOpen: true });
    vi.setSystemTime(new Date(2026, 11, 16, 9, 0));
    assign({ searchOpen: true });
    expect(root.querySelector('[data-testid=new-meeting-when]')!.textContent?.trim()).toBe('Tue, Dec 15 2:05 PM');
    vi.useRealTimers();
  });

  it.each([
    ['Cancel', (root: HTMLElement) => click(byText(root, 'button', 'Cancel'))],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', cancelable: true }))],
    ['a click outside', (root: HTMLElement) => click(root.querySelector('[aria-hidden=true]'))],
  ])('closes on %s without recording', async (_name, act) => {
    const root = render(NewItemPopover);
    assign({ newItemModalOpen: true });
    await settle();
    click(root.querySelector('h2'));
    expect(get(viewer).newItemModalOpen).toBe(true);
    act(root);
    flushSync();
    expect(get(viewer).newItemModalOpen).toBe(false);
    await settle();
    expect(popover(root)).toBeNull();
    expect(engine.startNewRecording).not.toHaveBeenCalled();
  });

  it('"Start" starts a recording', async () => {
    const root = render(NewItemPopover);
    assign({ newItemModalOpen: true });
    click(byText(root, 'button', 'Start'));
    expect(engine.startNewRecording).toHaveBeenCalledTimes(1);
  });
});

describe('the sidebar search box', () => {
  it('opens the palette and gives the focus away at once', () => {
    const root = render(Sidebar);
    const box = root.querySelector<HTMLInputElement>('input[placeholder="Search..."]')!;
    box.focus();
    flushSync();
    expect(get(viewer).searchOpen).toBe(true);
    expect(document.activeElement).not.toBe(box);
  });
});

describe('the home dashboard', () => {
  beforeEach(() => signIn(true));

  it('lists four of the five discussions and marks the people without a last-seen text online', () => {
    const root = render(HomePage);
    expect(root.querySelectorAll('[data-testid=meeting-list] > li')).toHaveLength(4);
    const roles = Array.from(root.querySelectorAll('[data-testid=people-list] > li')).map((li) =>
      li.textContent!.includes('Online') ? 'Online' : 'Last seen',
    );
    expect(roles).toEqual(['Last seen', 'Last seen', 'Online', 'Last seen', 'Last seen', 'Online']);
  });

  it('only the first two tiles lead anywhere', () => {
    const root = render(HomePage);
    const before = { ...get(viewer) };
    for (const label of ['Meeting participants', 'Saved contacts', 'Go to schedule', 'See more', 'Connect storage']) {
      const target = Array.from(root.querySelectorAll('button')).find((b) => b.textContent?.includes(label));
      click(target!);
    }
    expect(get(viewer)).toEqual(before);
    const tile = (label: string) =>
      Array.from(root.querySelectorAll('button')).find((b) => b.textContent?.includes(label))!;
    click(tile('Meetings completed'));
    expect(get(viewer).activeType).toBe('calendar');
    click(tile('Identified priorities'));
    expect(get(viewer).activeType).toBe('goal');
  });

  it('every item of the person menu opens the new-meeting popover and records nothing', async () => {
    const root = render(HomePage);
    for (const item of ['See interactions', 'Schedule meeting', 'Contact info']) {
      assign({ newItemModalOpen: false });
      const trigger = root.querySelector<HTMLElement>('[data-testid=people-list] [aria-haspopup=menu]')!;
      click(trigger);
      await settle();
      click(byText(root, '[role=menuitem]', item));
      expect(get(viewer).newItemModalOpen).toBe(true);
    }
    expect(engine.startNewRecording).not.toHaveBeenCalled();
  });
});

describe('the page', () => {
  it.each([
    ['Control+F', { ctrlKey: true }, true],
    ['Command+F', { metaKey: true }, true],
    ['Control+Shift+F', { ctrlKey: true, shiftKey: true }, false],
  ])('%s opens the search palette: %s', (_keys, mods, opens) => {
    render(MainPage);
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyF', cancelable: true, ...mods }));
    expect(get(viewer).searchOpen).toBe(opens);
  });

  it('a press on a window-drag strip moves the window; other buttons do not', () => {
    const root = render(Titlebar, { class: 'h-[60px]' });
    const strip = root.querySelector('[data-testid=titlebar]')!;
    strip.dispatchEvent(new MouseEvent('mousedown', { button: 2, bubbles: true }));
    expect(shell.startDragging).not.toHaveBeenCalled();
    strip.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }));
    expect(shell.startDragging).toHaveBeenCalledTimes(1);
  });
});
