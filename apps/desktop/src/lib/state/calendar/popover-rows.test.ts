import { describe, expect, it } from 'vitest';
import type { Memory, Transcript } from '@ostrel/sharedlib';
import { isPopoverEventObjRow, isPopoverEventPlainRow, popoverRows, rowText } from './popover-rows';

const calendarItem = (description: string): Memory => ({
  id: 'ev',
  name: description,
  time: '9:30 AM',
  endTime: '10:00 AM',
  datetime: '2026-03-09T09:30:00.000Z',
  href: '#',
  calendarEvent: { description, uid: 'ev' },
  source: 'calendar',
});

function recordingItem(minutes: Record<string, unknown> | null, attendees = ['You']): Memory {
  const transcript = {
    file: { path: '/r/a.mp3' },
    name: 'a',
    meeting: { date: '2026-03-09T14:00:00.000Z', attendees, recording: '/r/a.mp3', minutes },
  } as unknown as Transcript;
  return { ...calendarItem('Review'), id: '/r/a.mp3', transcript, source: 'recording' };
}

const shape = (item: Memory) => popoverRows(item).map((r) => [r.label, r.displayAs, r.value]);

describe('popover rows', () => {
  it('a calendar item shows only the labels and its description, bound to the stored event', () => {
    const item = calendarItem('Standup\nRoom 4');
    expect(shape(item)).toEqual([
      ['Labels', 'labels', 'Standup\nRoom 4'],
      ['Description', 'text', 'Standup\nRoom 4'],
    ]);
    const [labels, description] = popoverRows(item);
    expect([isPopoverEventPlainRow(labels), isPopoverEventObjRow(description)]).toEqual([true, true]);
    expect(isPopoverEventObjRow(description) && description.obj).toBe(item.calendarEvent);
  });

  it('an item without a description has no rows', () => {
    expect(shape(calendarItem(''))).toEqual([]);
  });

  // [what, minutes, expected rows after Labels, Description and Attendees]
  const cases: [string, Record<string, unknown> | null, unknown[][]][] = [
    ['no minutes', null, []],
    [
      'one main point as text, two as a numbered list, empty lists and texts left out',
      {
        sentiment: '',
        summary: 'Agreed.',
        mainPoints: ['Ship it'],
        actionItems: ['a', 'b'],
        followUp: [],
        stories: [''],
      },
      [
        ['Summary', 'text', 'Agreed.'],
        ['Main points', 'text', ['Ship it']],
        ['Action items', 'numberedList', ['a', 'b']],
      ],
    ],
    [
      'every subject, in order',
      {
        sentiment: 'Calm',
        summary: 'S',
        mainPoints: ['m1', 'm2'],
        actionItems: ['a'],
        followUp: ['f'],
        arguments: ['g'],
        stories: ['s'],
        relatedTopics: ['r1', 'r2', 'r3'],
      },
      [
        ['Sentiment', 'text', 'Calm'],
        ['Summary', 'text', 'S'],
        ['Main points', 'numberedList', ['m1', 'm2']],
        ['Action items', 'text', ['a']],
        ['Follow up', 'text', ['f']],
        ['Arguments', 'text', ['g']],
        ['Stories', 'text', ['s']],
        ['Related Topics', 'numberedList', ['r1', 'r2', 'r3']],
      ],
    ],
    [
      'lists of the wrong kind count as empty',
      { mainPoints: 'one', actionItems: [3, 'x'] },
      [['Action items', 'text', ['x']]],
    ],
  ];
  it.each(cases)('a recording: %s', (_what, minutes, rows) => {
    expect(shape(recordingItem(minutes))).toEqual([
      ['Labels', 'labels', 'Review'],
      ['Description', 'text', 'Review'],
      ['Attendees', 'bulletList', ['You']],
      ...rows,
    ]);
  });

  it('a one-entry list reads as its entry; a longer one as nothing', () => {
    expect([rowText('x'), rowText(['y']), rowText(['a', 'b']), rowText([])]).toEqual(['x', 'y', '', '']);
  });
});
