export { invoke, listen, deliverEvent, isNativeShell } from './bridge';
export type { UnlistenFn } from './bridge';
export { NativeLib } from './native-lib';
export { DurableStore } from './durable-store';
export {
  RECORDINGS_DIR,
  WAV_DIR,
  getAppCacheDir,
  getRecordingsDir,
  getWaveDir,
  ensureAllDirectories,
} from './directories';
export { getFileMetaData, getFileLastModifiedDate, getTimestamp, deleteFile } from './files';
export { shellSqlDriver } from './sql-driver';
export * as services from './services';
export { startDragging, onDragDropEvent, DRAG_DROP_EVENTS } from './window';
export type { DragDropEvent, DropPosition } from './window';
