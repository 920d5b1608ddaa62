import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Sidebar, SidebarNode } from '@ostrel/common';
import { drawnChildren, introSidebar, shownTree, withLocalMeetings, type RecordedTranscript } from './sidebar-tree';

let logs: string[];
beforeEach(() => {
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...args) => void logs.push(args.join(' ')));
});
afterEach(() => vi.restoreAllMocks());

const node = (kind: string, key: string, nodes: SidebarNode[] = [], label = key): SidebarNode => ({
  kind,
  key,
  label,
  link: `/${key}`,
  icon: '',
  nodes,
});

const serviceTree = (meetings: SidebarNode[] = []): Sidebar => ({
  nodes: [
    node('ListViewNav', 'main', [
      node('ListViewTopNavItem', 'home'),
      node('ListViewNavInner', 'meetings', meetings, 'Meetings'),
    ]),
    node('ListViewNav', 'other'),
  ],
});

const recording = (path: string | null, name: string, title?: string): [string, RecordedTranscript] => [
  path ?? '',
  { name, file: path === null ? { path: '' } : { path }, meeting: { minutes: title === undefined ? null : { title } } },
];

const meetingsOf = (tree: Sidebar) => tree.nodes[0].nodes.find((n) => n.key === 'meetings')!.nodes;
const summary = (nodes: SidebarNode[]) => nodes.map((n) => `${n.key}|${n.label}|${n.link}`);

describe('local recordings under "meetings"', () => {
  const cases: {
    name: string;
    tree: Sidebar;
    recorded: [string, RecordedTranscript][];
    meetings?: string[];
    log?: string;
    unchanged?: boolean;
  }[] = [
    {
      name: 'an empty tree is passed on',
      tree: { nodes: [] },
      recorded: [recording('/a.mp3', 'a')],
      log: 'Sidebar store is empty!',
      unchanged: true,
    },
    {
      name: 'a tree without "meetings" under its first node is passed on',
      tree: {
        nodes: [
          node('ListViewNav', 'main', [node('ListViewNavItem', 'x')]),
          node('ListViewNav', 'n', [node('ListViewNavInner', 'meetings')]),
        ],
      },
      recorded: [recording('/a.mp3', 'a')],
      log: 'Could not find meetings node!',
      unchanged: true,
    },
    {
      name: 'a first node without children is passed on',
      tree: { nodes: [node('ListViewNav', 'main')] },
      recorded: [recording('/a.mp3', 'a')],
      log: 'Could not find meetings node!',
      unchanged: true,
    },
    {
      name: 'recordings follow the service items, newest first, as links keyed "docs."',
      tree: serviceTree([node('ListViewNavItem', 'pinned')]),
      recorded: [recording('/r/b.mp3', 'Board review'), recording('/r/a.mp3', 'Standup')],
      meetings: [
        'pinned|pinned|/pinned',
        'docs./r/b.mp3|Board review|/docs//r/b.mp3',
        'docs./r/a.mp3|Standup|/docs//r/a.mp3',
      ],
    },
    {
      name: 'a "new-" name gives way to the minutes title, and stays without one',
      tree: serviceTree(),
      recorded: [
        recording('/r/new-1.mp3', 'new-1733900249225', 'Quarterly planning'),
        recording('/r/new-2.mp3', 'new-1733900249226'),
        recording('/r/new-3.mp3', 'new-1733900249227', ''),
        recording('/r/named.mp3', 'Kick-off', 'Ignored title'),
        recording('/r/empty.mp3', '', 'Only a title'),
      ],
      meetings: [
        'docs./r/new-1.mp3|Quarterly planning|/docs//r/new-1.mp3',
        'docs./r/new-2.mp3|new-1733900249226|/docs//r/new-2.mp3',
        'docs./r/new-3.mp3|new-1733900249227|/docs//r/new-3.mp3',
        'docs./r/named.mp3|Kick-off|/docs//r/named.mp3',
        'docs./r/empty.mp3|Only a title|/docs//r/empty.mp3',
      ],
    },
    {
      name: 'an item the service already lists under the same key is listed once, as sent',
      tree: serviceTree([{ ...node('ListViewNavItem', 'docs./r/a.mp3'), label: 'From the service' }]),
      recorded: [recording('/r/a.mp3', 'Local name'), recording('/r/b.mp3', 'B')],
      meetings: ['docs./r/a.mp3|From the service|/docs./r/a.mp3', 'docs./r/b.mp3|B|/docs//r/b.mp3'],
    },
    {
      name: 'repeated and missing keys among the service items keep the first of each key',
      tree: serviceTree([
        node('ListViewNavItem', 'k', [], 'first'),
        node('ListViewNavItem', 'k', [], 'second'),
        node('ListViewNavItem', ''),
      ]),
      recorded: [],
      meetings: ['k|first|/k'],
    },
    {
      name: 'a recording whose file has no path gets no item',
      tree: serviceTree(),
      recorded: [recording(null, 'no path'), ['/x', { name: 'no file', file: null }], recording('/r/a.mp3', 'A')],
      meetings: ['docs./r/a.mp3|A|/docs//r/a.mp3'],
    },
  ];

  it.each(cases)('$name', ({ tree, recorded, meetings, log, unchanged }) => {
    const stored = structuredClone(tree);
    const shown = withLocalMeetings(tree, recorded);
    expect(tree, 'the stored tree never changes').toEqual(stored);
    if (unchanged) expect(shown).toBe(tree);
    else {
      expect(shown).not.toBe(tree);
      expect(summary(meetingsOf(shown))).toEqual(meetings);
      const local = meetingsOf(shown).filter((n) => n.link.startsWith('/docs/'));
      expect(
        local.every((n) => n.kind === 'ListViewNavItem' && n.icon === 'text_document' && n.nodes.length === 0),
      ).toBe(true);
    }
    if (log) expect(logs).toContain(log);
  });

  it('copies on every recomputation, so two results share nothing', () => {
    const tree = serviceTree();
    const a = withLocalMeetings(tree, [recording('/r/a.mp3', 'A')]);
    const b = withLocalMeetings(tree, [recording('/r/a.mp3', 'A')]);
    expect(a).toEqual(b);
    meetingsOf(a).push(node('ListViewNavItem', 'extra'));
    expect(meetingsOf(b)).toHaveLength(1);
    expect(meetingsOf(tree)).toHaveLength(0);
  });
});

describe('which tree is drawn', () => {
  it.each([
    ['signed in with a tree', true, serviceTree(), 'service'],
    ['signed in with an empty tree', true, { nodes: [] }, 'intro'],
    ['signed out with a tree', false, serviceTree(), 'intro'],
    ['signed in before anything was stored', true, undefined, 'intro'],
  ] as const)('%s: the %s tree', (_name, signedIn, tree, which) => {
    expect(shownTree(tree as Sidebar | undefined, signedIn)).toBe(which === 'intro' ? introSidebar : tree);
  });

  it('draws known kinds only, each key once, and keeps keyless nodes by place', () => {
    const parent = node('ListViewNav', 'p', [
      node('ListViewNavItem', 'a', [], 'A'),
      node('Nonsense', 'b'),
      node('ListViewNavItem', 'a', [], 'A again'),
      node('ListViewNavItem', '', [], 'no key'),
      null as unknown as SidebarNode,
      node('ListViewNavItem', '', [], 'no key either'),
    ]);
    expect(drawnChildren(parent).map((c) => `${c.id}=${c.node.label}`)).toEqual([
      'key:a=A',
      'place:3=no key',
      'place:5=no key either',
    ]);
    expect(drawnChildren({ ...parent, nodes: undefined as unknown as SidebarNode[] })).toEqual([]);
  });
});
