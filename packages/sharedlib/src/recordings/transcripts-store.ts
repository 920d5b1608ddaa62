// The transcripts in memory, the view state around them, playback, and the
// autosave that keeps every change on disk.
import { derived, get, writable, type Readable, type Writable } from 'svelte/store';
import type { CalendarEvent } from '@ostrel/common';
import { errorText } from '../core/errors';
import { isUnavailableFileError } from '../core/unavailable-file';
import { getHandler } from '../core/handler';
import type { MediaFile } from '../core/media-file';
import type {
  ActiveTranscript,
  Playback,
  Transcript,
  Transcripts,
  TranscriptStatus,
  TranscriptsView,
} from '../core/transcript';

export const AUTOSAVE_DELAY_MS = 1500;

export interface TranscriptsStore extends Writable<Transcripts> {
  /** Adds a record for a file not yet in the list; measures and dates it in the background. */
  createFromFile(file: MediaFile, event?: CalendarEvent | null, duration?: number, status?: TranscriptStatus): void;
  /** Fills the meeting block (date from the file's last-modified time) and `fileExists`. */
  addMeeting(file: MediaFile): Promise<void>;
  calculateDuration(file: MediaFile): Promise<void>;
  updateEdited(file: MediaFile, lines: string[]): void;
  /**
   * Writes the recognised lines (and the shown ones, a copy unless given)
   * and drops the parsed-line cache, so the next read parses the new lines.
   */
  writeLines(file: MediaFile, rawOutput: string[], editedOutput?: string[], status?: TranscriptStatus): void;
  /** Changes one record in place; the change is saved like any other. */
  updateTranscript(file: MediaFile, change: (transcript: Transcript) => void): void;
  /**
   * Replaces the whole list with records just read from disk (not saved
   * again); the open transcript keeps its record in memory.
   */
  replaceList(list: Map<string, Transcript>): void;
  close(file: MediaFile): void;
  /**
   * Takes a record out for good: out of the list and out of the records
   * waiting to be saved, so no later save writes it back. Resolves with it
   * once the saves already under way have ended.
   */
  discard(file: MediaFile): Promise<Transcript | undefined>;
  setActive(file: MediaFile): void;
  clearActive(): void;
  getTranscript(file: MediaFile): Transcript | undefined;
  /** Saves every changed record now (before quit, or when a test asks). */
  flush(): Promise<void>;
}

export interface TranscriptStores {
  transcripts: TranscriptsStore;
  transcriptsView: Writable<TranscriptsView>;
  playback: Writable<Playback>;
  active: Readable<ActiveTranscript>;
  filterTranscripts(predicate: (t: Transcript) => boolean): Readable<[string, Transcript][]>;
  recordedTranscripts: Readable<[string, Transcript][]>;
}

const NO_TRANSCRIPT: ActiveTranscript = Object.freeze({});

function dateValue(t: Transcript): number {
  const date = t.meeting?.date;
  if (date === null || date === undefined || date === '') return 0;
  const time = new Date(date).getTime();
  return Number.isNaN(time) ? 0 : time;
}

export function createTranscriptStores(): TranscriptStores {
  const store = writable<Transcripts>({ list: new Map() });
  const transcriptsView = writable<TranscriptsView>({ active: null, loaded: false, modalOpen: false });
  const playback = writable<Playback>({ currentTime: 0, paused: true });

  // Records changed since they were last saved, by path. A closed record
  // stays here until it is saved.
  const changed = new Map<string, Transcript>();
  const markChanged = (path: string, transcript: Transcript | undefined) => {
    if (transcript) changed.set(path, transcript);
  };
  const markAll = (value: Transcripts) => {
    for (const [path, t] of value.list) changed.set(path, t);
  };

  // Every operation changes the value in place and then notifies once.
  function mutate(change: (value: Transcripts) => void): void {
    store.update((value) => {
      change(value);
      return value;
    });
  }

  function onTranscript(file: MediaFile, change: (t: Transcript) => void): void {
    mutate((value) => {
      const t = value.list.get(file.path);
      if (!t) return;
      change(t);
      markChanged(file.path, t);
    });
  }

  async function addMeeting(file: MediaFile): Promise<void> {
    const modified = await getHandler().getFileLastModifiedDate(file.path);
    onTranscript(file, (t) => {
      if (!t.meeting) {
        t.meeting = { date: modified ?? new Date(), attendees: ['You'], recording: file.path, minutes: null };
        return;
      }
      t.fileExists = modified !== null && modified !== undefined;
      if (t.meeting.date === null || t.meeting.date === undefined) t.meeting.date = modified ?? new Date();
    });
  }

  async function calculateDuration(file: MediaFile): Promise<void> {
    const handler = getHandler();
    let duration: unknown;
    try {
      duration = await handler.getDuration(file);
    } catch (e) {
      // A file the user brought in that is gone says so and what to do; its path is in the log.
      if (isUnavailableFileError(e)) console.error(e.message);
      else console.error(`Could not measure ${file.path}:`, errorText(e));
      return;
    }
    if (duration === get(store).list.get(file.path)?.duration) return;
    if (typeof duration !== 'number' || Number.isNaN(duration)) {
      console.error('Could not get duration', file.path);
      return;
    }
    onTranscript(file, (t) => {
      t.duration = duration as number;
      t.fileExists = true;
    });
  }

  function createFromFile(
    file: MediaFile,
    event?: CalendarEvent | null,
    duration?: number,
    status: TranscriptStatus = 'empty',
  ): void {
    mutate((value) => {
      if (value.list.has(file.path)) return;
      const t: Transcript = {
        id: crypto.randomUUID(),
        file,
        name: file.name,
        status,
        rawOutput: [],
        editedOutput: [],
        duration,
        fileExists: false,
        meeting: { date: null, attendees: ['You'], recording: file.path, minutes: null },
      };
      if (event?.uid) t.eventId = event.uid;
      value.list.set(file.path, t);
      markChanged(file.path, t);
    });
    const background = (what: string, run: Promise<void>) =>
      run.catch((e) => console.error(`Could not ${what} ${file.path}:`, errorText(e)));
    if (duration === undefined) background('measure', calculateDuration(file));
    background('date', addMeeting(file));
  }

  const transcripts: TranscriptsStore = {
    subscribe: store.subscribe,
    // Whole-value writes may touch any record: all of them count as changed.
    set(value) {
      markAll(value);
      store.set(value);
    },
    update(change) {
      store.update((value) => {
        const next = change(value);
        markAll(next);
        return next;
      });
    },
    createFromFile,
    addMeeting,
    calculateDuration,
    updateEdited: (file, lines) => onTranscript(file, (t) => (t.editedOutput = lines)),
    writeLines(file, rawOutput, editedOutput = [...rawOutput], status) {
      onTranscript(file, (t) => {
        t.rawOutput = rawOutput;
        t.editedOutput = editedOutput;
        if (status) t.status = status;
        delete t.output;
      });
    },
    updateTranscript: onTranscript,
    replaceList(list) {
      mutate((value) => {
        // A meeting opened while the list was loading stays the record in
        // memory: the meeting chart holds it, and its lines are newer.
        const open = get(transcriptsView).active;
        const current = open === null ? undefined : value.list.get(open);
        if (open !== null && current) list.set(open, current);
        value.list = list;
      });
    },
    close(file) {
      mutate((value) => {
        value.list.delete(file.path);
      });
    },
    discard(file) {
      let removed: Transcript | undefined;
      mutate((value) => {
        removed = value.list.get(file.path);
        value.list.delete(file.path);
      });
      changed.delete(file.path);
      return saving.then(
        () => removed,
        () => removed,
      );
    },
    setActive: (file) => transcriptsView.update((v) => ({ ...v, active: file.path })),
    clearActive: () => transcriptsView.update((v) => ({ ...v, active: null })),
    getTranscript: (file) => get(store).list.get(file.path),
    flush: () => flush(),
  };

  // Playback rewinds when another transcript opens, not on every edit.
  let shownPath: string | null = null;
  const active = derived([store, transcriptsView], ([$t, $v]): ActiveTranscript => {
    if ($v.active === null) {
      shownPath = null;
      return NO_TRANSCRIPT;
    }
    if ($v.active !== shownPath) {
      shownPath = $v.active;
      playback.update((p) => ({ ...p, currentTime: 0 }));
    }
    return $t.list.get($v.active) ?? NO_TRANSCRIPT;
  });

  function filterTranscripts(predicate: (t: Transcript) => boolean): Readable<[string, Transcript][]> {
    return derived(store, ($t) =>
      [...$t.list.entries()].filter(([, t]) => predicate(t)).sort(([, a], [, b]) => dateValue(b) - dateValue(a)),
    );
  }

  // ---- autosave ----------------------------------------------------------
  // Changed records are saved 1.5 s after the last change, at once when the
  // open transcript changes or closes, and on `flush`; never before the
  // list was loaded from disk.
  let saving: Promise<void> = Promise.resolve();

  async function saveChanged(): Promise<void> {
    if (!get(transcriptsView).loaded || changed.size === 0) return;
    const list = get(store).list;
    const records = [...changed.entries()].map(([path, kept]) => list.get(path) ?? kept);
    changed.clear();
    const handler = getHandler();
    try {
      await handler.saveTranscriptsLocal(records);
    } catch (e) {
      console.error('Could not save transcripts:', errorText(e));
    }
  }

  function flush(): Promise<void> {
    saving = saving.then(saveChanged);
    return saving;
  }

  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastActivePath: string | null = null;
  active.subscribe(($active) => {
    const path = get(transcriptsView).active;
    if (path !== lastActivePath) {
      lastActivePath = path;
      flush();
    }
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      const current = get(active);
      if (current.file) console.log('Active transcript changed');
      flush();
    }, AUTOSAVE_DELAY_MS);
  });

  return {
    transcripts,
    transcriptsView,
    playback,
    active,
    filterTranscripts,
    recordedTranscripts: filterTranscripts(() => true),
  };
}

const stores = createTranscriptStores();
export const { transcripts, transcriptsView, playback, active, filterTranscripts, recordedTranscripts } = stores;
