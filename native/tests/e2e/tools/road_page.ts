// What the recording and summary end-to-end tests load into the real page:
// the companion-program adapter and the summarizer, sharing one platform
// handler.
export { NativeLib, getRecordingsDir, getWaveDir } from '@ostrel/nativelib';
export {
  getAvailableDevicesMap,
  startRecording,
  stopRecording,
  create16bitWav,
  createMP3,
  getDuration,
  invoke,
} from '@ostrel/nativelib';
export { MediaFile, setHandler, summarize, stopSummary } from '@ostrel/sharedlib';
