// The navigation function of the sidebar, wired to the page's stores.
import { MediaFile, config, loadConfig, transcripts, viewer } from '@ostrel/sharedlib';
import { createGoTo } from './navigation';
import { selectDevice } from '../meeting-engine';
import { loadOrRefreshCalendars, transcriptToMemory } from '../calendar-data';

export const goTo = createGoTo({
  viewer,
  config,
  loadConfig: () => loadConfig(),
  loadOrRefreshCalendars,
  selectDevice,
  // The store keys records by the media file's path; only the path matters here.
  findTranscript: (path) => transcripts.getTranscript(new MediaFile(path, '')),
  transcriptToMemory,
});
