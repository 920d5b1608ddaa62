import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import type { SidebarNode } from '@ostrel/common';
import ListViewNode from '../src/lib/frame/nav/ListViewNode.svelte';
import NodeFixture from './fixtures/NodeFixture.svelte';
import { click, render, settle } from '../../../packages/ui/test/render';

afterEach(() => vi.restoreAllMocks());

const n = (kind: string, key: string, extra: Partial<SidebarNode> = {}): SidebarNode => ({
  kind,
  key,
  label: key,
  link: `/${key}`,
  icon: '',
  nodes: [],
  ...extra,
});

const rows = (root: HTMLElement) =>
  Array.from(root.querySelectorAll<HTMLElement>('[data-node-key]')).map((e) => e.dataset.nodeKey);

describe('the navigation tree', () => {
  it('draws an unknown kind as "Missing kind" at the root and skips it as a child', () => {
    const goTo = vi.fn();
    const root = render(ListViewNode, { node: n('Widget', 'odd'), goTo });
    expect(root.textContent?.trim()).toBe('Missing kind');

    const tree = render(ListViewNode, {
      node: n('ListViewNav', 'root', {
        nodes: [n('ListViewNavItem', 'a'), n('Widget', 'odd'), n('ListViewNavItem', 'b')],
      }),
      goTo,
    });
    expect(rows(tree)).toEqual(['root', 'a', 'b']);
    expect(tree.textContent).not.toContain('Missing kind');
  });

  it('shows labels and counts as text, never as markup', () => {
    const label = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    const root = render(ListViewNode, {
      node: n('ListViewNavItem', 'x', { label, notificationCount: '<i>7</i>' as unknown as number }),
      goTo: vi.fn(),
    });
    expect(root.querySelector('img, b, i')).toBeNull();
    expect(root.textContent).toContain(label);
    expect(root.textContent).toContain('<i>7</i>');
  });

  it('navigates from top rows and link rows with their link; groups only open and close', async () => {
    const goTo = vi.fn();
    const root = render(ListViewNode, {
      node: n('ListViewNav', 'root', {
        nodes: [
          n('ListViewTopNavItem', 'about', { link: '/home' }),
          n('ListViewNavInner', 'meetings', {
            link: '/never',
            nodes: [n('ListViewNavItem', 'docs.a', { link: '/docs/a' })],
          }),
          n('ListViewNavItem', 'settings', { link: '/configuration/settings', notificationCount: 3 }),
        ],
      }),
      goTo,
    });
    const button = (key: string) => root.querySelector(`[data-node-key="${key}"] button`)!;
    click(button('about'));
    click(button('settings'));
    expect(root.querySelector('[data-node-key="settings"]')!.textContent).toContain('3');

    const group = button('meetings');
    expect(group.getAttribute('aria-expanded')).toBe('false');
    expect(rows(root)).not.toContain('docs.a');
    click(group);
    await settle();
    expect(group.getAttribute('aria-expanded')).toBe('true');
    click(button('docs.a'));
    click(group);
    await settle();
    expect(rows(root)).not.toContain('docs.a');
    expect(goTo.mock.calls).toEqual([['/home'], ['/configuration/settings'], ['/docs/a']]);
  });

  it('starts every group closed again when the tree is redrawn', async () => {
    const tree = () =>
      n('ListViewNav', 'root', {
        nodes: [n('ListViewNavInner', 'meetings', { nodes: [n('ListViewNavItem', 'docs.a')] })],
      });
    const target = document.body.appendChild(document.createElement('div'));
    const fixture = mount(NodeFixture, { target, props: { initial: tree(), goTo: vi.fn() } }) as {
      redraw(n: SidebarNode): void;
    };
    flushSync();
    const group = () => target.querySelector<HTMLButtonElement>('[data-node-key="meetings"] button')!;
    click(group());
    await settle();
    expect(rows(target)).toContain('docs.a');

    fixture.redraw(tree());
    await settle();
    expect(group().getAttribute('aria-expanded')).toBe('false');
    expect(rows(target)).not.toContain('docs.a');
    unmount(fixture);
  });
});
