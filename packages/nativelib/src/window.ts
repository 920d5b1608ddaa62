// The page's own window: dragging it from a page element, and files dragged
// onto the web view from other programs.
import { invoke, listen, type UnlistenFn } from './bridge';

/** Starts moving the window with the pointer, as a title bar would. */
export function startDragging(): Promise<null> {
  return invoke<null>('plugin:window|start_dragging');
}

/** Pointer position from the web view's top left corner, in page pixels. */
export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: DropPosition }
  | { type: 'over'; position: DropPosition }
  | { type: 'drop'; paths: string[]; position: DropPosition }
  | { type: 'leave' };

export const DRAG_DROP_EVENTS = {
  enter: 'drag-drop://enter',
  over: 'drag-drop://over',
  drop: 'drag-drop://drop',
  leave: 'drag-drop://leave',
} as const;

interface RawDragPayload {
  paths?: unknown;
  position?: { x?: unknown; y?: unknown };
}

const position = (p: RawDragPayload | null | undefined): DropPosition => ({
  x: Number(p?.position?.x ?? NaN),
  y: Number(p?.position?.y ?? NaN),
});

const paths = (p: RawDragPayload | null | undefined): string[] =>
  Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];

/** Subscribes to the four drag-and-drop events of the web view as one stream. */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const unlisteners = await Promise.all([
    listen<RawDragPayload>(DRAG_DROP_EVENTS.enter, (p) =>
      handler({ type: 'enter', paths: paths(p), position: position(p) }),
    ),
    listen<RawDragPayload>(DRAG_DROP_EVENTS.over, (p) => handler({ type: 'over', position: position(p) })),
    listen<RawDragPayload>(DRAG_DROP_EVENTS.drop, (p) =>
      handler({ type: 'drop', paths: paths(p), position: position(p) }),
    ),
    listen(DRAG_DROP_EVENTS.leave, () => handler({ type: 'leave' })),
  ]);
  return () => unlisteners.forEach((u) => u());
}
