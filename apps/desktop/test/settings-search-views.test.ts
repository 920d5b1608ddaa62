import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import type { SearchResult } from '@ostrel/common';
import {
  config,
  emptyConfig,
  initialViewer,
  MediaFile,
  setHandler,
  transcripts,
  userStoreHandle,
  viewer,
  type Transcript,
} from '@ostrel/sharedlib';
import ConfigPane from '../src/lib/views/settings/ConfigPane.svelte';
import ChatModelSwitch from '../src/lib/views/settings/ChatModelSwitch.svelte';
import AccountPage from '../src/lib/views/settings/AccountPage.svelte';
import SearchCommand from '../src/lib/views/search/SearchCommand.svelte';
import { click, render, settle } from '../../../packages/ui/test/render';
import { platformWith } from '../../../packages/sharedlib/test/null-handler';

const chart = vi.hoisted(() => ({ sent: [] as unknown[] }));
vi.mock('@ostrel/sharedlib', async (original) => ({
  ...(await original<object>()),
  assistantSend: (event: unknown) => void chart.sent.push(event),
}));

const index = vi.hoisted(() => ({ runs: [] as { resolve: () => void; reject: (e: Error) => void }[] }));
vi.mock('@ostrel/nativelib', async (original) => ({
  ...(await original<object>()),
  reindexTranscripts: () => new Promise<void>((resolve, reject) => void index.runs.push({ resolve, reject })),
}));

let errors: string[];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a.join(' ')));
  // Not loaded: nothing is written to disk.
  config.set({ ...emptyConfig, gptModel: 'gpt-3.5-turbo' });
  viewer.set(initialViewer());
  chart.sent.length = 0;
  index.runs.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const byText = (root: ParentNode, selector: string, text: string) =>
  Array.from(root.querySelectorAll<HTMLElement>(selector)).find((e) => e.textContent?.trim() === text) ?? null;
const texts = (root: ParentNode, selector: string) =>
  Array.from(root.querySelectorAll<HTMLElement>(selector)).map((e) => e.textContent?.trim());

function keyOn(element: Element, type: 'keydown' | 'keyup', key: string) {
  const event = new KeyboardEvent(type, { key, code: key === ' ' ? 'Space' : key, bubbles: true, cancelable: true });
  element.dispatchEvent(event);
  flushSync();
  return event;
}

describe('the model switch', () => {
  const press = (key: string) => (root: HTMLElement) => {
    const toggle = root.querySelector('[role=switch]')!;
    keyOn(toggle, 'keydown', key);
    keyOn(toggle, 'keyup', key);
  };
  it.each([
    [
      'a click from gpt-4o',
      'gpt-4o',
      (root: HTMLElement) => click(root.querySelector('[role=switch]')),
      'gpt-3.5-turbo',
    ],
    [
      'a click from gpt-3.5-turbo',
      'gpt-3.5-turbo',
      (root: HTMLElement) => click(root.querySelector('[role=switch]')),
      'gpt-4o',
    ],
    [
      'a click from another model',
      'gpt-4',
      (root: HTMLElement) => click(root.querySelector('[role=switch]')),
      'gpt-4o',
    ],
    ['a click on the label', 'gpt-3.5-turbo', (root: HTMLElement) => click(root.querySelector('label')), 'gpt-4o'],
    ['Space', 'gpt-3.5-turbo', press(' '), 'gpt-4o'],
    ['Space from gpt-4o', 'gpt-4o', press(' '), 'gpt-3.5-turbo'],
    ['Enter', 'gpt-3.5-turbo', press('Enter'), 'gpt-3.5-turbo'],
    [
      'Space pressed, not released',
      'gpt-3.5-turbo',
      (root: HTMLElement) => void keyOn(root.querySelector('[role=switch]')!, 'keydown', ' '),
      'gpt-3.5-turbo',
    ],
  ])('%s', (_name, before, act, after) => {
    config.update((c) => ({ ...c, gptModel: before }));
    const root = render(ChatModelSwitch);
    const toggle = root.querySelector('[role=switch]')!;
    expect(toggle.getAttribute('aria-checked')).toBe(String(before === 'gpt-4o'));
    act(root);
    expect(get(config).gptModel).toBe(after);
    expect(toggle.getAttribute('aria-checked')).toBe(String(after === 'gpt-4o'));
  });

  it("holds back the button's own activation on Enter and Space", () => {
    const root = render(ChatModelSwitch);
    const toggle = root.querySelector('[role=switch]')!;
    expect(keyOn(toggle, 'keydown', 'Enter').defaultPrevented).toBe(true);
    expect(keyOn(toggle, 'keyup', ' ').defaultPrevented).toBe(true);
    expect(root.textContent).toContain('Use GPT-4o');
    expect(root.textContent).toContain('(uses GPT-3.5 when off)');
  });
});

describe('the settings pane', () => {
  const shownTab = (root: HTMLElement) =>
    root.querySelector('[data-testid=settings-basic]')
      ? 'Basic'
      : root.querySelector('[data-testid=settings-advanced]')
        ? 'Advanced'
        : '';

  it('starts on "Basic" with the fields in order; the tab row and the narrow list both switch', () => {
    const root = render(ConfigPane);
    expect(root.querySelector('h2')!.textContent).toBe('Change Settings');
    expect(shownTab(root)).toBe('Basic');
    expect(texts(root, '[data-testid=settings-basic] label')).toEqual([
      'Your name',
      'API Endpoint',
      'Use GPT-4o',
      'OpenAI API Key',
      'Notion Integration Key',
    ]);
    click(byText(root, '[data-testid=settings-tab]', 'Advanced'));
    expect(shownTab(root)).toBe('Advanced');
    expect(texts(root, '[data-testid=settings-advanced] button')).toEqual([
      'Migrate from legacy storage',
      'Push to cloud',
      'Refresh Search Results',
      'Save backup...',
      'Restore from backup...',
      'Refresh Database...',
    ]);

    const list = root.querySelector<HTMLSelectElement>('[data-testid=settings-tab-list]')!;
    expect(root.querySelector(`label[for=${list.id}]`)!.textContent).toBe('Select a tab');
    expect(Array.from(list.options).map((o) => o.value)).toEqual(['', 'Basic', 'Advanced']);
    for (const [value, tab] of [
      ['', 'Basic'],
      ['Advanced', 'Advanced'],
      ['Basic', 'Basic'],
    ]) {
      list.value = value;
      list.dispatchEvent(new Event('change', { bubbles: true }));
      flushSync();
      expect(shownTab(root)).toBe(tab);
    }
  });

  it('masks the keys and stores them trimmed; name and address go straight into the settings', () => {
    const root = render(ConfigPane);
    const field = (id: string) => root.querySelector<HTMLInputElement>(`#${id}`)!;
    for (const id of ['settings-api-key', 'settings-notion-key']) {
      expect([field(id).type, field(id).autocomplete, field(id).getAttribute('spellcheck')]).toEqual([
        'password',
        'off',
        'false',
      ]);
    }
    const type = (id: string, value: string) => {
      field(id).value = value;
      field(id).dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    };
    type('settings-api-key', '  sk-pasted-key\n');
    type('settings-notion-key', '\tsecret_abc ');
    type('settings-user-name', 'Ada');
    type('settings-api-endpoint', 'http://127.0.0.1:4000');
    expect(get(config)).toMatchObject({
      apiKey: 'sk-pasted-key',
      notionKey: 'secret_abc',
      userName: 'Ada',
      apiEndpoint: 'http://127.0.0.1:4000',
    });
    field('settings-api-key').dispatchEvent(new Event('blur'));
    expect(field('settings-api-key').value).toBe('sk-pasted-key');
  });

  it('"Refresh Search Results" reads "Refreshing..." from 100 ms after the click until the re-index ends, failed or not', async () => {
    vi.useFakeTimers();
    const root = render(ConfigPane);
    click(byText(root, '[data-testid=settings-tab]', 'Advanced'));
    const button = () => root.querySelectorAll<HTMLButtonElement>('[data-testid=settings-advanced] button')[2];
    for (const end of ['resolve', 'reject'] as const) {
      click(button());
      await vi.advanceTimersByTimeAsync(99);
      expect([button().textContent?.trim(), button().disabled]).toEqual(['Refresh Search Results', false]);
      await vi.advanceTimersByTimeAsync(1);
      flushSync();
      expect([button().textContent?.trim(), button().disabled]).toEqual(['Refreshing...', true]);
      if (end === 'resolve') index.runs.at(-1)!.resolve();
      else index.runs.at(-1)!.reject(new Error('Could not create search engine'));
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
      expect([button().textContent?.trim(), button().disabled]).toEqual(['Refresh Search Results', false]);
    }
    expect(errors).toEqual(['Could not refresh the search results: Could not create search engine']);
  });
});

describe('the account page', () => {
  const showUser = (createdAt: string) => {
    userStoreHandle.store.update((m) => ({
      ...m,
      item: { ...m.item, firstName: 'Ada', lastName: 'Moreau', email: 'ada@example.test', createdAt },
    }));
    return render(AccountPage);
  };

  it('shows the name, the address and the local day the user joined', () => {
    const root = showUser(new Date(2025, 2, 1, 23, 30).toISOString());
    expect(root.querySelector('h2')!.textContent).toBe('My account');
    expect(root.querySelector('[data-testid=account-name]')!.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'Ada Moreau',
    );
    expect(root.querySelector('[data-testid=account-email]')!.textContent).toBe('ada@example.test');
    expect(root.querySelector('[data-testid=account-since]')!.textContent).toBe('Ostrel user since 2025-03-01');
  });

  it.each([[''], ['not a date']])('a creation date of %j shows no "NaN"', (createdAt) => {
    const root = showUser(createdAt);
    expect(root.textContent).not.toContain('NaN');
    expect(root.querySelector('[data-testid=account-since]')).toBeNull();
  });
});

describe('the search palette', () => {
  const field = (over: Partial<SearchResult>): SearchResult => ({
    id: ['/rec/known.mp3'],
    title: ['Weekly budget'],
    content: ['we went over the budget twice'],
    sentiment: [''],
    summary: ['The budget is fine'],
    action_items: ['1. Check the budget'],
    follow_up: ['1. Ask about the budget'],
    arguments: ['nothing'],
    related_topics: ['budget'],
    main_points: ['<script>alert(1)</script> budget'],
    stories: [''],
    ...over,
  });
  let answers: SearchResult[][];
  let queries: string[];
  beforeEach(() => {
    answers = [];
    queries = [];
    setHandler(
      platformWith({
        searchTranscripts: async (queryStr: string) => {
          queries.push(queryStr);
          return answers.shift() ?? [];
        },
      }),
    );
    const known = new MediaFile('/rec/known.mp3', '/wav/');
    transcripts.replaceList(new Map([[known.path, { id: 'k', file: known, name: 'known' } as Transcript]]));
    userStoreHandle.store.update((m) => ({ ...m, item: { ...m.item, idToken: '' } }));
  });

  async function openAndType(root: HTMLElement, text: string) {
    viewer.update((v) => ({ ...v, searchOpen: true }));
    await settle();
    const input = root.querySelector<HTMLInputElement>('[data-testid=search-input]')!;
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 150));
    await settle();
    return input;
  }

  it('lists hits with their highlighted fields in order, text shown as text', async () => {
    answers.push([
      field({}),
      field({
        id: ['/rec/other.mp3'],
        title: ['Other'],
        content: ['no match here'],
        summary: [''],
        action_items: [''],
        follow_up: [''],
        related_topics: [''],
        main_points: [''],
      }),
    ]);
    const root = render(SearchCommand, { query: '' });
    const input = await openAndType(root, 'budget ');
    expect(document.activeElement).toBe(input);
    expect([input.placeholder, input.getAttribute('spellcheck')]).toEqual(['Search...', 'false']);
    expect(queries).toEqual(['budget ']);
    const [first, second] = Array.from(root.querySelectorAll('[data-testid=search-hit]'));
    expect(first.querySelector('p')!.textContent).toBe('Weekly budget');
    // A field equal to the query is one piece and is left out; so are fields without it.
    expect(texts(first, 'dt')).toEqual(['Summary', 'Action Items', 'Follow-Up', 'Main Points', 'Transcript']);
    expect(texts(first, 'mark')).toEqual(['budget', 'budget', 'budget', 'budget', 'budget']);
    const points = first.querySelector('[data-field=mainPointsChunks]')!;
    expect(points.querySelector('script')).toBeNull();
    expect(points.textContent).toBe('<script>alert(1)</script> budget');
    expect(second.querySelector('dl')).toBeNull();
    expect(second.textContent?.trim()).toBe('Other');
  });

  it('shows "No results found" for a query without hits', async () => {
    const root = render(SearchCommand, { query: '' });
    await openAndType(root, 'zebra');
    expect(root.querySelector('[data-testid=search-empty]')!.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'No results found No components found for this search term. Please try again.',
    );
  });

  it('a hit not in the store does nothing; a stored one is opened in the meeting chart', async () => {
    answers.push([field({ id: ['/rec/gone.mp3'] }), field({})]);
    const root = render(SearchCommand, { query: '' });
    await openAndType(root, 'budget');
    const [gone, known] = Array.from(root.querySelectorAll<HTMLElement>('[data-testid=search-hit]'));
    click(gone);
    expect(get(viewer).searchOpen).toBe(true);
    expect(chart.sent).toEqual([]);
    click(known);
    expect(get(viewer).searchOpen).toBe(false);
    expect(chart.sent).toEqual([
      expect.objectContaining({ type: 'LOAD_MEDIA', file: expect.objectContaining({ path: '/rec/known.mp3' }) }),
    ]);
    // Reopened: empty field, no hits.
    viewer.update((v) => ({ ...v, searchOpen: true }));
    await settle();
    expect(root.querySelector('[data-testid=search-hits]')).toBeNull();
  });

  it('after a click outside the last hits stay under an empty field; Escape clears them', async () => {
    answers.push([field({})]);
    const root = render(SearchCommand, { query: '' });
    await openAndType(root, 'budget');
    click(root.querySelector('.fixed.inset-0.z-10'));
    await settle();
    expect(get(viewer).searchOpen).toBe(false);
    viewer.update((v) => ({ ...v, searchOpen: true }));
    await settle();
    expect(root.querySelector<HTMLInputElement>('[data-testid=search-input]')!.value).toBe('');
    expect(root.querySelectorAll('[data-testid=search-hit]')).toHaveLength(1);
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', cancelable: true }));
    await settle();
    expect(get(viewer).searchOpen).toBe(false);
    viewer.update((v) => ({ ...v, searchOpen: true }));
    await settle();
    expect(root.querySelector('[data-testid=search-hit]')).toBeNull();
    expect(root.querySelector('[data-testid=search-empty]')).toBeNull();
  });
});
