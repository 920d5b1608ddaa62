// The navigation function of the sidebar, wired to the page's stores.
import {
  MediaFile,
  assistantSend,
  config,
  loadConfig,
  loadOrRefreshCalendars,
  transcriptToMemory,
  transcripts,
  viewer,
} from '@ostrel/sharedlib';
import { createGoTo } from './navigation';

export const goTo = createGoTo({
  viewer,
  config,
  loadConfig: () => loadConfig(),
  loadOrRefreshCalendars,
  // "Devices" opens the device dialog through the meeting chart.
  selectDevice: () => assistantSend({ type: 'SELECT_DEVICE' }),
  // The store keys records by the media file's path; only the path matters here.
  findTranscript: (path) => transcripts.getTranscript(new MediaFile(path, '')),
  transcriptToMemory,
});
