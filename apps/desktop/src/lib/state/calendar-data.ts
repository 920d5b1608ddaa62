// STAND-INS for the calendar data: the calendar work replaces these with its
// own `loadOrRefreshCalendars` and `transcriptToMemory`.
import type { Memory, Transcript } from '@ostrel/sharedlib';
import { formatTime } from '@ostrel/toolslib';

export async function loadOrRefreshCalendars(): Promise<void> {}

export function transcriptToMemory(t: Transcript): Memory {
  const start = t.meeting?.date ? new Date(t.meeting.date) : new Date(NaN);
  const end = new Date(start.getTime());
  end.setMinutes(end.getMinutes() + 30);
  const valid = !Number.isNaN(start.getTime());
  const name = t.meeting?.minutes?.title || t.name || '';
  return {
    id: t.file.path,
    name,
    time: valid ? formatTime(start) : '',
    endTime: valid ? formatTime(end) : '',
    datetime: valid ? start.toISOString() : '',
    href: '#',
    calendarEvent: { start: valid ? start.toISOString() : '', end: valid ? end.toISOString() : '', description: name },
    transcript: t,
    source: 'recording',
  };
}
