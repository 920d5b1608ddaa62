// The service's tree with the user's local recordings under "meetings";
// recomputed on every change of either store.
import { derived, type Readable } from 'svelte/store';
import type { Sidebar } from '@ostrel/common';
import { withLocalMeetings } from './sidebar-tree';
import { sidebarStore } from './sidebar';
import { recordedTranscripts } from '../recordings/transcripts-store';

export const sidebarAll: Readable<Sidebar> = derived([sidebarStore, recordedTranscripts], ([tree, recorded]) =>
  withLocalMeetings(tree, recorded),
);
