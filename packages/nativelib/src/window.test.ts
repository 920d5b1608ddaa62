import { describe, expect, it } from 'vitest';
import { deliverEvent } from './bridge';
import { onDragDropEvent, type DragDropEvent } from './window';

describe('drag-and-drop events of the web view', () => {
  it('arrive as one typed stream, in order, until unsubscribed', async () => {
    const seen: DragDropEvent[] = [];
    const unlisten = await onDragDropEvent((e) => seen.push(e));
    deliverEvent('drag-drop://enter', { paths: ['/m/a.mp3', '/m/b.mp3'], position: { x: 12, y: 40 } });
    deliverEvent('drag-drop://over', { position: { x: 300, y: 41 } });
    deliverEvent('drag-drop://drop', { paths: ['/m/a.mp3', '/m/b.mp3'], position: { x: 300, y: 41 } });
    deliverEvent('drag-drop://leave', null);
    unlisten();
    deliverEvent('drag-drop://drop', { paths: ['/m/c.mp3'], position: { x: 1, y: 1 } });
    expect(seen).toEqual([
      { type: 'enter', paths: ['/m/a.mp3', '/m/b.mp3'], position: { x: 12, y: 40 } },
      { type: 'over', position: { x: 300, y: 41 } },
      { type: 'drop', paths: ['/m/a.mp3', '/m/b.mp3'], position: { x: 300, y: 41 } },
      { type: 'leave' },
    ]);
  });

  it('keeps only text paths, and a missing position is no position', async () => {
    const seen: DragDropEvent[] = [];
    const unlisten = await onDragDropEvent((e) => seen.push(e));
    deliverEvent('drag-drop://drop', { paths: ['/m/a.mp3', 7, null, { p: 1 }] });
    deliverEvent('drag-drop://enter', { paths: 'not a list', position: { x: 'left' } });
    unlisten();
    const [drop, enter] = seen as Extract<DragDropEvent, { paths: string[] }>[];
    expect(drop.paths).toEqual(['/m/a.mp3']);
    expect(enter.paths).toEqual([]);
    // Not a number, so it is neither under 260 nor at or beyond it: nothing drags.
    expect(Number.isNaN(drop.position.x) && Number.isNaN(enter.position.x)).toBe(true);
  });
});
