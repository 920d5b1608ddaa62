import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { DragDropEvent } from '@ostrel/nativelib';
import { createDropImport } from './file-drop';

let warnings: unknown[][];
beforeEach(() => {
  warnings = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args));
});
afterEach(() => vi.restoreAllMocks());

const at = (x: number) => ({ x, y: 100 });
const enter = (x: number, paths = ['/a.mp3']): DragDropEvent => ({ type: 'enter', paths, position: at(x) });
const over = (x: number): DragDropEvent => ({ type: 'over', position: at(x) });
const drop = (x: number, paths: string[]): DragDropEvent => ({ type: 'drop', paths, position: at(x) });

function setup({ folders = [] as string[], failing = [] as string[], unreadable = [] as string[] } = {}) {
  const imported: string[] = [];
  const drops = createDropImport({
    isDirectory: async (path) => {
      if (unreadable.includes(path)) throw new Error('No such file or directory (os error 2)');
      return folders.includes(path);
    },
    importFile: async (path) => {
      if (failing.includes(path)) throw new Error('not a media file');
      imported.push(path);
    },
  });
  return { drops, imported };
}

describe('dragging files over the window', () => {
  // The sidebar is 260 pixels wide; the pointer's x decides.
  const cases: [string, DragDropEvent[], boolean][] = [
    ['enter over the sidebar', [enter(10)], true],
    ['enter at its last pixel', [enter(259)], true],
    ['enter at its edge', [enter(260)], false],
    ['enter over the main column', [enter(700)], false],
    ['move from the sidebar to the main column', [enter(100), over(400)], false],
    ['move from the main column to the sidebar', [enter(400), over(100)], true],
    ['leave', [enter(100), { type: 'leave' }], false],
    ['a drop ends it', [enter(100), drop(100, [])], false],
  ];
  it.each(cases)('%s', async (_name, events, dragging) => {
    const { drops } = setup();
    for (const e of events) await drops.handle(e);
    expect(get(drops.dragging)).toBe(dragging);
  });
});

describe('dropping files', () => {
  it('imports every path, one at a time, when dropped over the sidebar', async () => {
    const { drops, imported } = setup();
    await drops.handle(enter(50));
    await drops.handle(drop(50, ['/m/one.mp3', '/m/two.wav']));
    expect(imported).toEqual(['/m/one.mp3', '/m/two.wav']);
  });

  it.each([
    ['over the main column', [enter(300), drop(300, ['/m/one.mp3'])]],
    ['after leaving the sidebar', [enter(100), over(300), drop(300, ['/m/one.mp3'])]],
    ['without an enter', [drop(100, ['/m/one.mp3'])]],
    ['after a leave', [enter(100), { type: 'leave' } as DragDropEvent, drop(100, ['/m/one.mp3'])]],
  ])('imports nothing when dropped %s', async (_name, events) => {
    const { drops, imported } = setup();
    for (const e of events as DragDropEvent[]) await drops.handle(e);
    expect(imported).toEqual([]);
  });

  it('skips and logs folders and files it cannot import, and imports the rest', async () => {
    const { drops, imported } = setup({ folders: ['/m/folder'], failing: ['/m/bad.mp3'], unreadable: ['/m/gone.mp3'] });
    await drops.handle(enter(100));
    await drops.handle(drop(100, ['/m/folder', '/m/bad.mp3', '/m/gone.mp3', '/m/good.mp3']));
    // A path that cannot be read is still offered: the store reports what it cannot probe.
    expect(imported).toEqual(['/m/gone.mp3', '/m/good.mp3']);
    expect(warnings.map((w) => w.slice(0, 2))).toEqual([
      ['Skipping a dropped folder:', '/m/folder'],
      ['Could not import a dropped file:', '/m/bad.mp3'],
    ]);
  });
});
