// The navigation tree: the fixed tree for visitors, the drawing rules for the
// service's tree, and the user's local recordings added under "meetings".
import type { Sidebar, SidebarNode } from '@ostrel/common';

export const NODE_KINDS = ['ListViewNav', 'ListViewTopNavItem', 'ListViewNavInner', 'ListViewNavItem'] as const;
export type NodeKind = (typeof NODE_KINDS)[number];

export function isNodeKind(kind: unknown): kind is NodeKind {
  return (NODE_KINDS as readonly unknown[]).includes(kind);
}

/** Shown while nobody is signed in, or when the service's tree is empty. */
export const introSidebar: Sidebar = Object.freeze({
  nodes: [
    {
      kind: 'ListViewNav',
      key: 'main-navigation',
      label: '',
      link: '',
      icon: '',
      nodes: [
        {
          kind: 'ListViewTopNavItem',
          key: 'about',
          label: 'About Ostrel',
          link: '/home',
          icon: 'bulb-outline',
          nodes: [],
        },
      ],
    },
    {
      kind: 'ListViewNav',
      key: 'configuration',
      label: '',
      link: '',
      icon: '',
      nodes: [
        {
          kind: 'ListViewNavItem',
          key: 'configuration/devices',
          label: 'Devices',
          link: '/configuration/devices',
          icon: 'stats-chart-outline',
          nodes: [],
        },
        {
          kind: 'ListViewNavItem',
          key: 'configuration/settings',
          label: 'Settings',
          link: '/configuration/settings',
          icon: 'settings-outline',
          nodes: [],
        },
      ],
    },
  ],
}) as Sidebar;

/** The tree the sidebar draws: the service's when signed in and not empty. */
export function shownTree(serviceTree: Sidebar | null | undefined, signedIn: boolean): Sidebar {
  return signedIn && (serviceTree?.nodes?.length ?? 0) > 0 ? (serviceTree as Sidebar) : introSidebar;
}

/** Every drawing starts from a plain group holding the tree's nodes. */
export function rootNode(tree: Sidebar): SidebarNode {
  return { kind: 'ListViewNav', key: 'root', label: '', link: '', icon: '', nodes: tree.nodes ?? [] };
}

const hasKey = (node: SidebarNode) => typeof node?.key === 'string' && node.key !== '';

/** Keeps the first node of each key; nodes without a key are dropped. */
export function uniqueByKey(nodes: readonly SidebarNode[]): SidebarNode[] {
  const seen = new Set<string>();
  return nodes.filter((node) => {
    if (!hasKey(node) || seen.has(node.key)) return false;
    seen.add(node.key);
    return true;
  });
}

/**
 * The children a node draws, each with a key for the list: children of an
 * unknown kind are skipped; a repeated key is drawn once (its first node), and
 * a node without a key is identified by its place.
 */
export function drawnChildren(node: SidebarNode): { id: string; node: SidebarNode }[] {
  const seen = new Set<string>();
  const out: { id: string; node: SidebarNode }[] = [];
  (Array.isArray(node?.nodes) ? node.nodes : []).forEach((child, index) => {
    if (!child || !isNodeKind(child.kind)) return;
    const id = hasKey(child) ? `key:${child.key}` : `place:${index}`;
    if (seen.has(id)) return;
    seen.add(id);
    out.push({ id, node: child });
  });
  return out;
}

/** The part of a recorded transcript that its sidebar item needs. */
export interface RecordedTranscript {
  name?: string | null;
  file?: { path?: string | null } | null;
  meeting?: { minutes?: { title?: string | null } | null } | null;
}

/** The name a recording is listed under: a given name, else its minutes' title. */
export function recordingLabel(t: RecordedTranscript): string {
  const name = t.name ?? '';
  if (name !== '' && !name.startsWith('new-')) return name;
  return t.meeting?.minutes?.title || name;
}

export function recordingNode(path: string, label: string): SidebarNode {
  return {
    kind: 'ListViewNavItem',
    key: `docs.${path}`,
    label,
    link: `/docs/${path}`,
    icon: 'text_document',
    nodes: [],
  };
}

/**
 * The service's tree with the local recordings (newest first) added under the
 * first node's child keyed "meetings". The stored tree is never changed.
 */
export function withLocalMeetings(
  tree: Sidebar | null | undefined,
  recorded: readonly (readonly [string, RecordedTranscript])[],
): Sidebar {
  if (!tree || !Array.isArray(tree.nodes) || tree.nodes.length === 0) {
    console.log('Sidebar store is empty!');
    return tree ?? { nodes: [] };
  }
  const first = tree.nodes[0];
  const children = Array.isArray(first?.nodes) ? first.nodes : [];
  if (!children.some((n) => n?.key === 'meetings')) {
    console.log('Could not find meetings node!');
    return tree;
  }
  const copy: Sidebar = structuredClone(tree);
  const meetings = copy.nodes[0].nodes.find((n) => n?.key === 'meetings')!;
  const items: SidebarNode[] = [];
  for (const [, transcript] of recorded) {
    const path = transcript?.file?.path;
    if (!path) continue;
    items.push(recordingNode(path, recordingLabel(transcript)));
  }
  meetings.nodes = uniqueByKey([...(Array.isArray(meetings.nodes) ? meetings.nodes : []), ...items]);
  return copy;
}
