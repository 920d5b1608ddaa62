import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { initialMessages, initialViewer, messages, setViewer, viewer } from '@ostrel/sharedlib';
import AssistantChat from '../src/lib/views/chat/AssistantChat.svelte';
import { click, render, settle } from '../../../packages/ui/test/render';
import { chatActivity } from '../src/lib/views/chat/chat-activity';

// The conversation loads on first use; here it is there from the start, so the panel draws at once.
await chatActivity.load();

const chat = vi.hoisted(() => ({ asked: [] as string[] }));
vi.mock('@ostrel/sharedlib', async (original) => ({
  ...(await original<object>()),
  askQuestion: async (text: string) => void chat.asked.push(text),
}));

beforeEach(() => {
  viewer.set(initialViewer());
  messages.set(initialMessages(new Date('2025-03-10T08:00:00Z'), 'UTC'));
  chat.asked.length = 0;
});
afterEach(() => vi.restoreAllMocks());

async function openPanel() {
  const root = render(AssistantChat);
  click(root.querySelector('[data-testid=side-chat-tab]'));
  await settle();
  return root;
}

function press(area: HTMLTextAreaElement, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init });
  area.dispatchEvent(event);
  flushSync();
  return event;
}

function typeInto(area: HTMLTextAreaElement, text: string) {
  area.value = text;
  area.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

describe('the side chat panel', () => {
  it('opens from the tab, takes its column once it has slid in, and both close buttons put it away', async () => {
    const root = await openPanel();
    expect(get(viewer)).toMatchObject({ slideOpen: true, hasSideChat: true });
    expect(root.querySelector('[data-testid=side-chat]')).not.toBeNull();
    // The prompt is not shown; the greeting is.
    expect([...root.querySelectorAll('[data-testid=chat-comment]')].map((c) => c.textContent?.trim())).toEqual([
      "I'm here to support you in your role. How can I help?",
    ]);
    expect(root.querySelector('li')?.textContent).toContain('Asked 1d ago');
    const closers = () =>
      [...root.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent?.includes('Close panel'));
    expect(closers()).toHaveLength(2);
    click(closers()[1]);
    await settle();
    expect(get(viewer)).toMatchObject({ slideOpen: false, hasSideChat: false });
    setViewer({ slideOpen: true });
    await settle();
    click(closers()[0]);
    await settle();
    expect(get(viewer)).toMatchObject({ slideOpen: false, hasSideChat: false });
  });

  it('sends on Enter with any modifier when there is text, and makes a line break otherwise', async () => {
    const root = await openPanel();
    const area = root.querySelector<HTMLTextAreaElement>('textarea[name=message]')!;
    expect(area.placeholder).toBe('Ask a question...');
    expect(root.querySelector('label[for=comment]')?.textContent).toBe('Comment');

    expect(press(area, {}).defaultPrevented).toBe(false);
    expect(chat.asked).toEqual([]);

    typeInto(area, 'First');
    expect(press(area, { shiftKey: true }).defaultPrevented).toBe(true);
    await settle();
    typeInto(area, 'Second');
    press(area, { ctrlKey: true });
    await settle();
    expect(chat.asked).toEqual(['First', 'Second']);
    expect(area.value).toBe('');

    // "Post" sends whatever the field holds, even nothing.
    click([...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Post')!);
    await settle();
    expect(chat.asked).toEqual(['First', 'Second', '']);
  });
});
