// Files dropped on the sidebar become transcripts. The shell reports every
// drag over the window; only the sidebar's strip takes them.
import { writable, type Readable } from 'svelte/store';
import type { DragDropEvent } from '@ostrel/nativelib';

/** The sidebar column: the page grid draws it this wide, and drops left of it land on the sidebar. */
export const SIDEBAR_WIDTH = 260;

export interface DropImportDeps {
  /** Whether the path names a folder; a path that cannot be read is not one. */
  isDirectory(path: string): Promise<boolean>;
  /** Makes the media file and adds its transcript (a known path adds nothing). */
  importFile(path: string): Promise<void>;
}

export interface DropImport {
  dragging: Readable<boolean>;
  handle(event: DragDropEvent): Promise<void>;
}

export function createDropImport(deps: DropImportDeps, width = SIDEBAR_WIDTH): DropImport {
  const dragging = writable(false);
  let isDragging = false;
  const set = (value: boolean) => {
    isDragging = value;
    dragging.set(value);
  };

  async function importOne(path: string): Promise<void> {
    if (await deps.isDirectory(path).catch(() => false)) {
      console.warn('Skipping a dropped folder:', path);
      return;
    }
    try {
      await deps.importFile(path);
    } catch (e) {
      console.warn('Could not import a dropped file:', path, e);
    }
  }

  return {
    dragging: { subscribe: dragging.subscribe },
    async handle(event) {
      switch (event.type) {
        case 'enter':
        case 'over':
          set(event.position.x < width);
          return;
        case 'leave':
          set(false);
          return;
        case 'drop': {
          const wasDragging = isDragging;
          set(false);
          if (!wasDragging) return;
          console.log('Dropped files:', event.paths);
          // One path at a time, so one bad path leaves the others imported.
          for (const path of event.paths) await importOne(path);
        }
      }
    },
  };
}
