// The calendar views in a simulated page, on the real stores: the grids draw
// the cells the stores compute, the dialog writes the selection, the popover
// shows an item and hands it on.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import type { CalendarEvent } from '@ostrel/common';
import {
  calendarDataModel,
  calendarsViewDataModel,
  calendarViewEvents,
  calendarViewEventsStore,
  initialViewer,
  MediaFile,
  setHandler,
  transcripts,
  transcriptsView,
  viewer,
  type Memory,
  type Transcript,
  type Viewer,
} from '@ostrel/sharedlib';
import CalendarViewer from '../src/lib/views/calendar/CalendarViewer.svelte';
import CalendarModal from '../src/lib/views/calendar/CalendarModal.svelte';
import CalendarEventPopover from '../src/lib/views/calendar/CalendarEventPopover.svelte';
import { click, render, settle } from '../../../packages/ui/test/render';
import { FakeHandler } from '../../../packages/sharedlib/test/fake-handler';

const service = vi.hoisted(() => ({
  assistantSend: vi.fn(),
  refreshCalendarsEvents: vi.fn(async () => {}),
  refreshCalendarsAndEvents: vi.fn(async () => {}),
}));
vi.mock('@ostrel/sharedlib', async (original) => ({ ...(await original<object>()), ...service }));

const SHOWN = '2026-03-11'; // a Wednesday; the week runs from 9 to 15 March
let handler: FakeHandler;

beforeEach(() => {
  process.env.TZ = 'UTC';
  vi.spyOn(console, 'log').mockImplementation(() => {});
  handler = new FakeHandler();
  setHandler(handler);
  viewer.set({ ...initialViewer(), activeType: 'calendar', currentDate: SHOWN });
  transcripts.replaceList(new Map());
  setEvents([]);
  setCalendars({});
});
afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

const event = (fields: Partial<CalendarEvent>): CalendarEvent => ({
  providerId: 'p',
  calendarId: 'work',
  description: 'Event',
  uid: null,
  location: null,
  notes: null,
  attendees: null,
  start: null,
  end: null,
  ...fields,
});

function setEvents(events: CalendarEvent[]) {
  calendarDataModel.update((m) => ({ ...m, item: { ...m.item, events } }));
}

function setCalendars(selected: Record<string, boolean>) {
  const providerCalendars = Object.fromEntries(
    Object.keys(selected).map((id) => [
      id,
      { id, providerId: 'p', providerType: 'GOOGLE_CALENDAR' as const, data: {} },
    ]),
  );
  const selectedCalendarIds = Object.keys(selected).filter((id) => selected[id]);
  calendarsViewDataModel.update((m) => ({ ...m, item: { ...m.item, providerCalendars, selectedCalendarIds } }));
}

function assign(fields: Partial<Viewer>) {
  viewer.update((v) => Object.assign(v, fields));
  flushSync();
}

function recording(path: string, date: string, minutes: Record<string, unknown> | null = null): Transcript {
  return {
    id: path,
    file: new MediaFile(path, ''),
    name: 'Recording',
    status: 'transcribed',
    rawOutput: [],
    editedOutput: [],
    fileExists: true,
    meeting: { date, attendees: ['You'], recording: path, minutes: minutes as never },
  };
}

/** Waits for the cells of the range the open grid asked for (the recompute may wait for its window). */
async function cellsDrawn(count: number, firstDate: string) {
  await vi.waitFor(() => {
    const cells = get(calendarViewEvents);
    expect([cells.length, cells[0]?.date]).toEqual([count, firstDate]);
  });
  await settle();
}

const press = (code: string, mods: KeyboardEventInit = {}) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...mods }));

describe('week grid', () => {
  it('places items on their day and rows, alternating colours, and opens an item on a click', async () => {
    setCalendars({ work: true });
    setEvents([
      event({ description: 'Standup', uid: 'a', start: '2026-03-11T09:30:00Z', end: '2026-03-11T10:15:00Z' }),
      event({
        description: '<script>window.__ran = 1</script>',
        start: '2026-03-11T11:00:00Z',
        end: '2026-03-11T12:00:00Z',
      }),
      event({ description: 'Nowhere', start: 'soon' }),
    ]);
    transcripts.replaceList(new Map([['/r/a.mp3', recording('/r/a.mp3', '2026-03-13T14:00:00.000Z')]]));
    const root = render(CalendarViewer);
    await cellsDrawn(7, '2026-03-09');
    const items = [...root.querySelectorAll<HTMLElement>('[data-testid=week-item]')];
    expect(
      items.map((li) => [
        li.style.gridColumn,
        li.style.gridRow,
        li.querySelector('a')!.className.match(/bg-\w+-50/)![0],
      ]),
    ).toEqual([
      ['3', '116 / 125', 'bg-orange-50'],
      ['3', '134 / 146', 'bg-indigo-50'],
      ['5', '170 / 176', 'bg-orange-50'],
    ]);
    expect(items[1].textContent).toContain('<script>window.__ran = 1</script>');
    expect(root.querySelector('script')).toBeNull();
    expect([...root.querySelectorAll('[data-testid=week-day]')].map((d) => d.getAttribute('data-date'))).toEqual([
      '2026-03-09',
      '2026-03-10',
      '2026-03-11',
      '2026-03-12',
      '2026-03-13',
      '2026-03-14',
      '2026-03-15',
    ]);
    click(items[0].querySelector('a'));
    expect((get(viewer).popoverCalendarEvent as Memory).calendarEvent.description).toBe('Standup');
  });

  it('draws no day while the cells are not 7', async () => {
    const root = render(CalendarViewer);
    await cellsDrawn(7, '2026-03-09');
    calendarViewEventsStore.update((t) => ({ ...t, events: [...t.events, t.events[0]] }));
    flushSync();
    expect(root.querySelectorAll('[data-testid=week-day]')).toHaveLength(0);
  });
});

describe('month grid', () => {
  it('lists two items of a day and how many more; the narrow grid selects the day clicked', async () => {
    assign({ timeGrain: 'month' });
    setCalendars({ work: true });
    setEvents([1, 2, 3, 4, 5].map((h) => event({ description: `E${h}`, start: `2026-03-11T0${h}:00:00Z` })));
    const root = render(CalendarViewer);
    await cellsDrawn(42, '2026-02-23');
    const day = root.querySelector('[data-testid=month-wide] [data-date="2026-03-11"]')!;
    expect(
      [...day.querySelectorAll('[data-testid=month-item]')].map((a) => a.textContent!.trim().split(/\s+/)[0]),
    ).toEqual(['E1', 'E2']);
    expect(day.textContent).toContain('+ 3 more');
    const own = [...root.querySelectorAll<HTMLElement>('[data-testid=month-wide] [data-testid=month-day]')]
      .filter((d) => d.dataset.currentMonth === 'true')
      .map((d) => d.dataset.date);
    expect([own.length, own[0], own.at(-1)]).toEqual([31, '2026-03-01', '2026-03-31']);

    const narrow = (date: string) =>
      root.querySelector<HTMLButtonElement>(`[data-testid=month-narrow] [data-date="${date}"]`)!;
    expect(narrow('2026-03-11').textContent).toContain('5 events');
    click(narrow('2026-03-11'));
    expect(narrow('2026-03-11').getAttribute('aria-pressed')).toBe('true');
    click(narrow('2026-03-20'));
    expect([
      narrow('2026-03-11').getAttribute('aria-pressed'),
      narrow('2026-03-20').getAttribute('aria-pressed'),
    ]).toEqual(['false', 'true']);
  });
});

describe('frame', () => {
  // [what, calendars, events, banner]
  const cases: [string, Record<string, boolean>, number, [string, string] | null][] = [
    ['none connected', {}, 0, ['You have not connected a calendar.', 'Select Calendar']],
    ['none selected', { work: false }, 1, ['You have not selected a calendar.', 'Connect Calendar']],
    ['no events', { work: true }, 0, ['No events found in your calendars.', 'Calendar settings']],
    ['all there', { work: true }, 1, null],
  ];
  it.each(cases)('banner: %s', (_what, calendars, events, banner) => {
    setCalendars(calendars);
    setEvents(events ? [event({ start: '2026-03-11T09:00:00Z' })] : []);
    const root = render(CalendarViewer);
    const box = root.querySelector<HTMLElement>('[data-testid=calendar-banner]');
    if (!banner) return expect(box).toBeNull();
    expect(box!.textContent!.replace(/\s+/g, ' ').trim()).toBe(`${banner[0]} ${banner[1]} →`);
    click(box!.querySelector('button'));
    expect(get(viewer).calendarModalOpen).toBe(true);
  });

  it('shows the month of the shown date and, in the day grain, the placeholder that leads to the week', () => {
    assign({ currentDate: '2026-12-07', timeGrain: 'day' });
    const root = render(CalendarViewer);
    expect(root.querySelector('[data-testid=calendar-title]')!.textContent).toBe('December 2026');
    const box = root.querySelector('[data-testid=calendar-day]')!;
    expect(box.textContent).toContain('Viewing calendar by day is not yet supported.');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    click(root.querySelectorAll('[data-testid=date-selector] button')[2]);
    expect(errors).toHaveBeenCalledWith('Next not implemented for day');
    expect(get(viewer).currentDate).toBe('2026-12-07');
    click(box.querySelector('button'));
    expect(get(viewer).timeGrain).toBe('week');
  });
});

describe('calendar dialog', () => {
  const CALENDARS_FILE = '.providers.calendars.dat';
  const boxes = (root: HTMLElement) => [
    ...root.querySelectorAll<HTMLInputElement>('[data-testid=calendar-dialog] input'),
  ];

  it('lists the calendars; a tick saves later, "Done" saves at once and fetches the events', async () => {
    setCalendars({ work: true, 'home|2': false });
    const root = render(CalendarModal);
    assign({ calendarModalOpen: true });
    const rows = [...root.querySelectorAll('[data-testid=calendar-dialog] fieldset label')].map((l) => [
      l.textContent!.trim(),
      l.nextElementSibling!.textContent!.trim(),
    ]);
    expect(rows).toEqual([
      ['Calendar work', 'Google Calendar Connected'],
      ['Calendar home|2', 'Google Calendar Connected'],
    ]);
    expect(boxes(root).map((b) => b.checked)).toEqual([true, false]);
    click(boxes(root)[1]);
    await settle();
    expect(get(calendarsViewDataModel).item.selectedCalendarIds).toEqual(['work', 'home|2']);
    expect(handler.disk.get(CALENDARS_FILE)).toBeUndefined();
    expect(service.refreshCalendarsEvents).not.toHaveBeenCalled();

    click(root.querySelector('[data-testid=calendar-dialog-done]'));
    await vi.waitFor(() => expect(service.refreshCalendarsEvents).toHaveBeenCalledOnce());
    expect(get(viewer).calendarModalOpen).toBe(false);
    expect((handler.disk.get(CALENDARS_FILE)!.item as { selectedCalendarIds: string[] }).selectedCalendarIds).toEqual([
      'work',
      'home|2',
    ]);
  });

  it('stays open on a backdrop click and on Escape with a modifier; Escape alone closes it and the popover', async () => {
    const root = render(CalendarModal);
    render(CalendarEventPopover);
    assign({ calendarModalOpen: true });
    await settle();
    click(root.querySelector('[aria-hidden=true]'));
    press('Escape', { shiftKey: true });
    flushSync();
    expect(get(viewer).calendarModalOpen).toBe(true);
    assign({ popoverCalendarEvent: { ...memoryOf(event({ description: 'x', start: '2026-03-11T09:00:00Z' })) } });
    press('Escape');
    flushSync();
    expect([get(viewer).calendarModalOpen, get(viewer).popoverCalendarEvent]).toEqual([false, null]);
    await vi.waitFor(() => expect(service.refreshCalendarsEvents).toHaveBeenCalledOnce());
  });
});

function memoryOf(calendarEvent: Partial<CalendarEvent>, transcript?: Transcript): Memory {
  return {
    id: transcript?.file.path ?? 'ev',
    name: calendarEvent.description ?? '',
    time: '9:30 AM',
    endTime: '10:00 AM',
    datetime: '2026-03-11T09:30:00.000Z',
    href: '#',
    calendarEvent,
    transcript,
    source: transcript ? 'recording' : 'calendar',
  };
}

describe('item popover', () => {
  const rowsOf = (root: HTMLElement) =>
    [...root.querySelectorAll<HTMLElement>('[data-testid=calendar-popover-rows] > [data-row]')].map(
      (r) => r.dataset.row,
    );

  it('shows a calendar item\'s labels and description as text, and "Open" asks the chart to show it', async () => {
    const stored = event({ description: 'Plan <b>this</b>\nand that', uid: 'u1' });
    const root = render(CalendarEventPopover);
    assign({ popoverCalendarEvent: memoryOf(stored) });
    expect(rowsOf(root)).toEqual(['Labels', 'Description']);
    expect(root.querySelector('[data-testid=calendar-popover-when]')!.textContent).toBe('Wed, Mar 11 9:30 AM');
    expect(
      root.querySelectorAll(
        '[data-testid=calendar-popover] [contenteditable], [data-testid=calendar-popover] textarea',
      ),
    ).toHaveLength(0);
    expect(root.querySelector('[data-row=Description]')!.textContent).toContain('Plan <b>this</b>');
    expect(root.querySelectorAll('[data-row=Labels] button')).toHaveLength(3);
    click(root.querySelector('[data-row=Labels] button'));
    expect(get(viewer).popoverCalendarEvent).not.toBeNull();
    click([...root.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Open')!);
    expect(get(viewer).popoverCalendarEvent).toBeNull();
    expect(service.assistantSend.mock.calls).toEqual([[{ type: 'SHOW_MEETING', calendarEvent: stored }]]);
  });

  it('a recording: its minutes, and "Open" loads it into the meeting chart', async () => {
    const measure = vi.spyOn(transcripts, 'calculateDuration').mockResolvedValue(undefined);
    const t = recording('/r/b.mp3', '2026-03-11T14:00:00.000Z', {
      title: 'Review',
      summary: 'Done.',
      mainPoints: ['One', 'Two', 'Three', 'Four'],
      actionItems: ['Only'],
    });
    const item = memoryOf({ description: 'Review', start: '2026-03-11T14:00:00.000Z' }, t);
    const root = render(CalendarEventPopover);
    assign({ popoverCalendarEvent: item });
    expect(rowsOf(root)).toEqual(['Labels', 'Description', 'Attendees', 'Summary', 'Main points', 'Action items']);
    const mainPoints = root.querySelector('[data-row="Main points"]')!;
    expect([...mainPoints.querySelectorAll('li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      '1. One',
      '2. Two',
      '3. Three',
    ]);
    expect(mainPoints.textContent).toContain('…');
    expect(root.querySelector('[data-row="Action items"]')!.textContent!.trim()).toBe('Only');
    click([...root.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Open')!);
    expect(service.assistantSend.mock.calls.map(([e]) => e.type)).toEqual(['SET_EVENT', 'LOAD_MEDIA']);
    expect(service.assistantSend.mock.calls[1][0]).toEqual({ type: 'LOAD_MEDIA', file: t.file, transcript: t });
    expect(get(transcriptsView).active).toBe('/r/b.mp3');
    expect(measure).toHaveBeenCalledWith(t.file);
  });

  it('closes on "Cancel" and on a click outside its panel', async () => {
    const root = render(CalendarEventPopover);
    assign({ popoverCalendarEvent: memoryOf({ description: 'x' }) });
    click([...root.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Cancel')!);
    expect(get(viewer).popoverCalendarEvent).toBeNull();
    assign({ popoverCalendarEvent: memoryOf({ description: 'x' }) });
    await settle();
    click(document.body);
    expect(get(viewer).popoverCalendarEvent).toBeNull();
  });
});
