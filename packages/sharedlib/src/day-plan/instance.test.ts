// The page's one day-planning chart: its listeners subscribe once the
// platform is there, its state is published, and frequent events stay out of
// the log (as do the words).
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { FakeHandler } from '../../test/fake-handler';

// The chart with what it stands on, loaded fresh for each test.
const loadLib = async () => ({
  ...(await import('../core')),
  ...(await import('../settings')),
  ...(await import('./index')),
});
type Lib = Awaited<ReturnType<typeof loadLib>>;

class LivePlatform extends FakeHandler {
  listeners = new Map<string, (payload: unknown) => void>();
  commands: string[] = [];
  getRecordingsDir = async () => '/cache/recordings/';
  // Nothing listens there: the plan request fails at once, on this machine.
  getChatBaseUrl = async () => 'http://127.0.0.1:9/v1';
  getAvailableDevicesMap = async () => ({ Microphone: 0 });
  js2rs = async (message: string) => {
    this.commands.push(message);
    return null;
  };
  listen = async <T>(event: string, handler: (payload: T) => void) => {
    this.listeners.set(event, handler as (payload: unknown) => void);
    return () => this.listeners.delete(event);
  };
}

let logs: string[];
beforeEach(() => {
  vi.resetModules();
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...a) => void logs.push(a.map((x) => JSON.stringify(x)).join(' ')));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

it('listens once the platform is set, publishes its state, and logs states but not the frequent ones', async () => {
  const lib: Lib = await loadLib();
  const platform = new LivePlatform();
  expect(platform.listeners.size).toBe(0);
  lib.setHandler(platform);
  await settle();
  expect([...platform.listeners.keys()].sort()).toEqual(['finalTranscript', 'incrementalTranscript']);

  lib.devices.set({ selectedDevice: 'Microphone', deviceIndexMap: { Microphone: 0 } });
  lib.goalKeepSend({ type: 'MIC_CLICK' });
  // The capture starts after a short pause; on a busy machine it may take longer.
  await vi.waitFor(
    () => {
      expect(get(lib.goalKeepState).matches('keeper.recorder.recording')).toBe(true);
      expect(platform.commands).toEqual(['CreateStream', 'Play', 'TranscribeLoop']);
    },
    { timeout: 5000, interval: 20 },
  );

  logs.length = 0;
  platform.listeners.get('incrementalTranscript')!(['[0 - 100]:  private words']);
  await settle();
  expect(get(lib.goalKeepState).context.userInput).toBe('private words');
  platform.listeners.get('finalTranscript')!(['[0 - 100]:  private words']);
  await settle();
  const states = logs.filter((l) => l.includes('Goal keeper'));
  expect(states.some((l) => l.includes('[START_UPDATING]'))).toBe(false);
  expect(states.some((l) => l.includes('[FORCE_UPDATE]') && l.includes('"state.value:"'))).toBe(true);
  expect(logs.join('\n')).not.toContain('private');
  lib.goalKeepSend({ type: 'EXIT_ASSISTANT' });
  await settle();
});

it("the device dialog's answer reaches a waiting dictation; the first device (index 0) counts, no selection sends nothing", async () => {
  const lib: Lib = await loadLib();
  const platform = new LivePlatform();
  lib.setHandler(platform);
  await settle();
  lib.devices.set({ selectedDevice: null, deviceIndexMap: { Microphone: 0 } });
  lib.goalKeepSend({ type: 'MIC_CLICK' });
  await settle();
  expect(get(lib.goalKeepState).matches('keeper.recorder.pendingRecord')).toBe(true);
  expect(lib.sendSelectedDevice()).toBe(false);
  expect(get(lib.goalKeepState).matches('keeper.recorder.pendingRecord')).toBe(true);

  lib.devices.update((d) => ({ ...d, selectedDevice: 'Microphone' }));
  expect(lib.sendSelectedDevice()).toBe(true);
  // The capture starts after a short pause; on a busy machine it may take longer.
  await vi.waitFor(
    () => {
      expect(get(lib.goalKeepState).matches('keeper.recorder.recording')).toBe(true);
      expect(platform.commands).toEqual(['CreateStream', 'Play', 'TranscribeLoop']);
    },
    { timeout: 5000, interval: 20 },
  );
  lib.goalKeepSend({ type: 'EXIT_ASSISTANT' });
  await settle();
});
