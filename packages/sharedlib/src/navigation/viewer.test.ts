import { describe, expect, it } from 'vitest';
import { effectiveView, initialViewer, type ViewType } from './viewer';

describe('the view the main column shows', () => {
  // [activeType, signed in, shown]
  const cases: [ViewType, boolean, ViewType][] = [
    ['calendar', true, 'calendar'],
    ['goal', true, 'goal'],
    ['account', true, 'account'],
    ['search', true, 'search'],
    ['home', true, 'home'],
    ['home', false, 'home'],
    ['about', false, 'about'],
    ['config', false, 'config'],
    // A visitor never reaches the views that need an account.
    ['calendar', false, 'home'],
    ['goal', false, 'home'],
    ['account', false, 'home'],
    ['event', false, 'home'],
    ['recording', false, 'home'],
    ['task', false, 'home'],
    ['search', false, 'home'],
  ];
  it.each(cases)('%s while signed in=%s shows %s', (activeType, signedIn, shown) => {
    expect(effectiveView(activeType, signedIn)).toBe(shown);
  });
});

describe('the first view state', () => {
  it('opens on home, by week, every overlay closed, dated the local day', () => {
    // 23:30 on the 31st in a zone west of UTC is already the 1st in UTC.
    const lateEvening = new Date(2026, 11, 31, 23, 30);
    expect(initialViewer(lateEvening)).toEqual({
      activeType: 'home',
      timeGrain: 'week',
      folder: 'all',
      currentDate: '2026-12-31',
      calendarModalOpen: false,
      popoverCalendarEvent: null,
      newItemModalOpen: false,
      searchOpen: false,
      slideOpen: false,
      hasSideChat: false,
    });
  });
});
