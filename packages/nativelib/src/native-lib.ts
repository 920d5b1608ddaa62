import type { CustomResponse, FileInfo, Goal, RecordingInfo, SearchResult } from '@ostrel/common';
import { errorText } from '@ostrel/sharedlib';
import type {
  ConfirmOptions,
  DatabaseModels,
  HttpRequest,
  HttpResponse,
  IStore,
  MediaFile,
  MessageOptions,
  RecorderExit,
  RecordingProbe,
  RecoverySource,
  RecorderProcess,
  SharedLibHandler,
  TranscribeArgs,
  Transcript,
} from '@ostrel/sharedlib';
import { DurableStore } from './durable-store';
import { getRecordingsDir, getSpeechModelFolders, getWaveDir } from './directories';
import { invoke, isNativeShell, listen } from './bridge';
import { explainingUnavailable, unavailableImport } from './file-access';
import { getFileLastModifiedDate, getFileMetaData, getTimestamp } from './files';
import * as persistence from './persistence';
import {
  create16bitWav,
  probeRecording,
  rebuildRecording,
  getAvailableDevicesMap,
  getDuration,
  RunningRecorder,
  startRecording,
  stopRecording,
} from './recorder';
import {
  dialogService,
  endpointsService,
  httpService,
  mediaService,
  secretsService,
  shellService,
  storeService,
} from './services';

/** Where the page's own origin takes chat completions (the chat client's base). */
export const CHAT_ROUTE = '/.chat';

const NOT_INITIALIZED = 'BrowserLib has not been initialized. Call initialize() first.';

/** The platform handler of the desktop shell. */
export class NativeLib implements SharedLibHandler {
  private initialized = false;
  // Opening a file that is already open gives the same store.
  private readonly openStores = new Map<string, Promise<IStore>>();

  async initialize(): Promise<void> {
    const page = globalThis.window as (Window & typeof globalThis) | undefined;
    if (!page || !page.localStorage || !isNativeShell()) {
      throw new Error('Browser environment or localStorage not available.');
    }
    console.log('NativeLib initialized.');
    this.initialized = true;
  }

  private requireInitialized(): void {
    if (!this.initialized) throw new Error(NOT_INITIALIZED);
  }

  async loadDurableStore(fileName: string): Promise<IStore> {
    this.requireInitialized();
    console.log('Getting durable store from nativelib: ' + fileName);
    let opened = this.openStores.get(fileName);
    if (!opened) {
      opened = storeService.load(fileName).then(() => new DurableStore(fileName));
      this.openStores.set(fileName, opened);
      opened.catch(() => this.openStores.delete(fileName));
    }
    return opened;
  }

  async setAsideDurableStore(fileName: string): Promise<string> {
    this.requireInitialized();
    this.openStores.delete(fileName);
    return storeService.setAside(fileName);
  }

  async getSecret(name: string): Promise<string | null> {
    this.requireInitialized();
    return (await secretsService.get(name)) ?? null;
  }

  async hasSecret(name: string): Promise<boolean> {
    this.requireInitialized();
    return secretsService.has(name);
  }

  async setSecret(name: string, value: string): Promise<void> {
    this.requireInitialized();
    await secretsService.set(name, value);
  }

  async deleteSecret(name: string): Promise<void> {
    this.requireInitialized();
    await secretsService.delete(name);
  }

  getWaveDir(): Promise<string> {
    return getWaveDir();
  }

  getFileMetaData(path: string): Promise<FileInfo | null> {
    return getFileMetaData(path);
  }

  getFileLastModifiedDate(path: string): Promise<Date | null> {
    return getFileLastModifiedDate(path);
  }

  getTimestamp(file: MediaFile): Promise<Date | null> {
    return getTimestamp(file);
  }

  getDatabaseModels(): Promise<DatabaseModels> {
    return persistence.getDatabaseModels();
  }

  /**
   * The first load of a run also settles, in the background while the start
   * goes on, what a restore or rewrite of the table cut short left behind.
   */
  async loadFromDB(force = false): Promise<void> {
    await persistence.loadFromDB(force);
    this.settling ??= persistence.settleCutReplacement().catch((e) => {
      console.error('Could not finish the change of meetings the app was stopped in:', errorText(e));
    });
  }

  /** The settling of a replacement cut short, once the first load has begun it. */
  settling: Promise<unknown> | undefined;

  saveTranscriptsLocal(transcripts: Transcript[]): Promise<void> {
    return persistence.saveTranscriptsLocal(transcripts);
  }

  deleteTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]> {
    return persistence.deleteTranscriptLocal(file, id);
  }

  forgetTranscriptLocal(file: MediaFile, id: string | null): Promise<string[]> {
    return persistence.forgetTranscriptLocal(file, id);
  }

  loadGoalsFromCache(): Promise<void> {
    return persistence.loadGoalsFromCache();
  }

  saveGoals(goals: Goal[]): Promise<void> {
    return persistence.saveGoals(goals);
  }

  confirm(message: string, options: ConfirmOptions): Promise<boolean> {
    return dialogService.confirm(message, options);
  }

  async message(message: string, options: MessageOptions): Promise<void> {
    await dialogService.message(message, options);
  }

  async openUrl(url: string): Promise<void> {
    await shellService.open(url);
  }

  getAvailableDevicesMap(): Promise<Record<string, number>> {
    return getAvailableDevicesMap();
  }

  async getDuration(file: MediaFile): Promise<number> {
    const seconds = await explainingUnavailable(file, () => getDuration(file));
    // ffprobe names no duration for a file it cannot open.
    if (Number.isNaN(seconds)) {
      const unavailable = await unavailableImport(file);
      if (unavailable) throw unavailable;
    }
    return seconds;
  }

  create16bitWav(file: MediaFile): Promise<void> {
    return explainingUnavailable(file, () => create16bitWav(file));
  }

  probeRecording(file: MediaFile): Promise<RecordingProbe> {
    return probeRecording(file);
  }

  rebuildRecording(file: MediaFile, source: RecoverySource): Promise<void> {
    return rebuildRecording(file, source);
  }

  /** Where the audio player streams the recording from (seeking by Range requests). */
  getPlaybackUrl(file: MediaFile): Promise<string> {
    return explainingUnavailable(file, () => mediaService.streamUrl(file.path));
  }

  getRecordingsDir(): Promise<string> {
    return getRecordingsDir();
  }

  startRecording(
    file: MediaFile,
    format: string,
    deviceName: string,
    onData: (info: RecordingInfo) => void,
    onExit?: (exit: RecorderExit) => void,
  ): Promise<RecorderProcess> {
    return startRecording(file, format, deviceName, onData, onExit);
  }

  async stopRecording(recorder: RecorderProcess, file: MediaFile): Promise<boolean> {
    if (!(recorder instanceof RunningRecorder)) {
      console.error('Failed to stop recording: not a recorder of this page');
      return false;
    }
    return stopRecording(recorder, file);
  }

  /** The native `transcribe` command; rejects with its error text ("No result" for silence). */
  transcribe(args: TranscribeArgs): Promise<CustomResponse> {
    return invoke<CustomResponse>('transcribe', { ...args });
  }

  speechModelFolders(): Promise<string[]> {
    return getSpeechModelFolders();
  }

  private readonly baseUrls = new Map<'notion' | 'maker', Promise<string | null>>();

  /** A service's base address when the shell names one, else null; asked once. */
  private baseUrl(service: 'notion' | 'maker', what: string): Promise<string | null> {
    let base = this.baseUrls.get(service);
    if (!base) {
      base = endpointsService.baseUrl(service).catch((e) => {
        console.error(`Could not ask the shell for the ${what} address:`, e);
        return null;
      });
      this.baseUrls.set(service, base);
    }
    return base;
  }

  /** The shell's chat route on the page's own origin: it adds the stored key and sends the request on. */
  async getChatBaseUrl(): Promise<string> {
    return new URL(CHAT_ROUTE, globalThis.location.href).href;
  }

  /** The notes service's base address when the shell names one (test runs only), else null; asked once. */
  getNotionBaseUrl(): Promise<string | null> {
    return this.baseUrl('notion', 'notes service');
  }

  getApiBaseUrl(): Promise<string | null> {
    return this.baseUrl('maker', 'service');
  }

  httpFetch(request: HttpRequest): Promise<HttpResponse> {
    return httpService.fetch(request.url, request.method, Object.entries(request.headers), request.body);
  }

  /** The native `search_transcripts` command. */
  searchTranscripts(queryStr: string, limit: number): Promise<SearchResult[]> {
    return invoke<SearchResult[]>('search_transcripts', { queryStr, limit });
  }

  js2rs(message: string): Promise<null> {
    return invoke<null>('js2rs', { message });
  }

  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
    return listen<T>(event, handler);
  }
}
