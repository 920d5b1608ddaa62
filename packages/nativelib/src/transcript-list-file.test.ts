import { describe, expect, it } from 'vitest';
import { refusedMeetingsMessage } from './transcript-list-file';

const named = (...names: string[]) => names.map((name) => ({ name, bytes: 40 << 20 }));

describe('the message naming meetings left out for their size', () => {
  it.each([
    [named('Stand-up'), 'Over 32 MiB, not restored: "Stand-up" (the backup keeps it); the rest was restored'],
    [
      named('Retro', 'Board'),
      'Over 32 MiB, not restored: "Retro", "Board" (the backup keeps them); the rest was restored',
    ],
    [
      named('Quarterly planning', 'Board', 'All-hands of March', 'Retro'),
      'Over 32 MiB, not restored: "Quarterly pl…" and 3 more (the backup keeps them); the rest was restored',
    ],
    [
      named('A meeting whose name goes on and on and on well past what a toast shows'),
      'Over 32 MiB, not restored: "A meeting whose name goes…" (the backup keeps it); the rest was restored',
    ],
    [
      named('A meeting whose name goes on and on and on well past what a toast shows', 'b'),
      'Over 32 MiB, not restored: "A meeting wh…" and 1 more (the backup keeps them); the rest was restored',
    ],
  ])('names what fits a toast, and says where the rest went', (refused, message) => {
    expect(refusedMeetingsMessage(refused)).toBe(message);
    expect(message.length).toBeLessThanOrEqual(100);
  });
});
