// Where the user is: the viewer and the sidebar's tree.
export { viewer, initialViewer, setViewer, effectiveView } from './viewer';
export type { Viewer, ViewType, TimeGrain, Folder } from './viewer';
export {
  NODE_KINDS,
  isNodeKind,
  introSidebar,
  shownTree,
  rootNode,
  uniqueByKey,
  drawnChildren,
  recordingLabel,
  recordingNode,
  withLocalMeetings,
} from './sidebar-tree';
export type { NodeKind, RecordedTranscript } from './sidebar-tree';
export { sidebarAll } from './sidebar-all';
export {
  emptySidebar,
  sidebarStore,
  sidebarDataModel,
  updateSidebar,
  resetSidebar,
  loadStoredSidebar,
  fetchSidebar,
} from './sidebar';
