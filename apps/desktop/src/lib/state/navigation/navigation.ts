// Where a link of the navigation tree leads. Links are paths of the service's
// tree; the ones this table does not know do nothing.
import { get, type Writable } from 'svelte/store';
import type { Config } from '@ostrel/common';
import type { Memory, Viewer } from '@ostrel/sharedlib';

export interface NavigationDeps<T> {
  viewer: Writable<Viewer>;
  config: { subscribe: Writable<Config>['subscribe'] };
  loadConfig(): Promise<void>;
  loadOrRefreshCalendars(): Promise<void>;
  /** Sends the meeting chart's SELECT_DEVICE. */
  selectDevice(): void;
  /** The transcript store's record for a recording's path, if it holds one. */
  findTranscript(path: string): T | undefined;
  transcriptToMemory(transcript: T): Memory;
}

export type GoTo = (link: string | null | undefined) => Promise<void>;

const DOCS_PREFIX = '/docs/';

export function createGoTo<T extends object>(deps: NavigationDeps<T>): GoTo {
  const assign = (fields: Partial<Viewer>) => deps.viewer.update((v) => Object.assign(v, fields));

  return async function goTo(link) {
    console.log('handleGoTo:', link);
    if (typeof link !== 'string') return;
    switch (link) {
      case '/calendar': {
        const grain = get(deps.viewer).timeGrain;
        assign({ activeType: 'calendar', timeGrain: grain === 'week' || grain === 'month' ? grain : 'week' });
        return;
      }
      case '/calendar/week':
        return assign({ activeType: 'calendar', timeGrain: 'week' });
      case '/calendar/month':
        return assign({ activeType: 'calendar', timeGrain: 'month' });
      case '/calendar-settings':
        assign({ calendarModalOpen: true });
        try {
          await deps.loadOrRefreshCalendars();
        } catch (e) {
          // The dialog stays open; the view stays where it was.
          console.error('Could not load the calendars:', e);
          return;
        }
        return assign({ activeType: 'calendar', timeGrain: 'week' });
      case '/home':
        return assign({ activeType: 'home' });
      case '/about':
        return assign({ activeType: 'about' });
    }
    if (link.startsWith('/goals')) return assign({ activeType: 'goal', timeGrain: 'all', folder: 'all' });
    if (link.startsWith('/configuration/devices')) return deps.selectDevice();
    if (link.startsWith('/configuration/settings')) {
      console.log('Open Config');
      try {
        if (!get(deps.config).loaded) await deps.loadConfig();
      } catch (e) {
        console.error('Could not load the settings:', e);
        return;
      }
      return assign({ activeType: 'config' });
    }
    if (link.startsWith('/docs')) {
      const path = link.startsWith(DOCS_PREFIX) ? link.slice(DOCS_PREFIX.length) : '';
      const transcript = path ? deps.findTranscript(path) : undefined;
      if (!transcript) return;
      // The popover gets a copy, so editing it never touches the store's record.
      const copy: T & { meeting?: object | null } = { ...transcript };
      if (copy.meeting) copy.meeting = { ...copy.meeting };
      return assign({ popoverCalendarEvent: deps.transcriptToMemory(copy) });
    }
  };
}
