import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { previewGroups, toggledSelection } from './calendar-dialog';

const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
});

describe('ticks', () => {
  it.each([
    [['a', 'b'], 'c', true, ['a', 'b', 'c']],
    [['a', 'b'], 'a', true, ['a', 'b']],
    [['a', 'b', 'a'], 'b', false, ['a']],
    [['', 'a'], 'b', true, ['a', 'b']],
    [['a'], '', true, ['a']],
    [['a'], 'a', false, []],
  ] as [string[], string, boolean, string[]][])('%j, %j ticked %s gives %j', (current, id, ticked, next) => {
    expect(toggledSelection(current, id, ticked)).toEqual(next);
  });
});

describe('preview', () => {
  beforeEach(() => {
    process.env.TZ = 'America/Los_Angeles';
  });

  it('groups events by the local date of their start, in the order of their first event', () => {
    const groups = previewGroups([
      { description: 'Late', start: '2026-03-10T06:30:00Z', end: '2026-03-10T07:15:00Z' },
      { description: 'All day', start: '2026-03-10', end: '2026-03-11' },
      { description: 'No start', start: null },
      { description: 'Open', start: '2026-03-09T12:00:00-07:00' },
      { description: 'Short', start: '2026-03-09T08:00:00-07:00', end: '2026-03-09T08:00:30-07:00' },
    ]);
    expect(groups).toEqual([
      {
        heading: 'Monday, March 9, 2026',
        cards: [
          { time: '11:30 PM (45 minutes)', description: 'Late' },
          { time: '12:00 PM', description: 'Open' },
          { time: '8:00 AM (0.5 minutes)', description: 'Short' },
        ],
      },
      { heading: 'Tuesday, March 10, 2026', cards: [{ time: '12:00 AM (1440 minutes)', description: 'All day' }] },
    ]);
  });
});
