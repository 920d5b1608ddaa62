// "Open" in the calendar item popover: a recording goes to the meeting
// window through the meeting chart; a calendar item only asks to be shown.
import type { CalendarEvent } from '@ostrel/common';
import { assistantSend, setViewer, transcripts, transcriptsView, type Memory } from '@ostrel/sharedlib';

export function openItem(item: Memory): void {
  setViewer({ popoverCalendarEvent: null });
  const calendarEvent = item.calendarEvent as CalendarEvent;
  const transcript = item.transcript;
  if (!transcript) {
    assistantSend({ type: 'SHOW_MEETING', calendarEvent });
    return;
  }
  assistantSend({ type: 'SET_EVENT', calendarEvent });
  transcriptsView.update((v) => ({ ...v, active: transcript.file.path }));
  assistantSend({ type: 'LOAD_MEDIA', file: transcript.file, transcript });
  transcripts.calculateDuration(transcript.file).catch((e) => console.error('Could not measure the recording:', e));
}
