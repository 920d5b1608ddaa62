// The calendar data the frame's navigation uses, from the shared package.
export { loadOrRefreshCalendars, transcriptToMemory } from '@ostrel/sharedlib';
