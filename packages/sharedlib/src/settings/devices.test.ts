import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from '../core/handler';
import { createConfigStore } from './config';
import { availableDevices, devices, requestMediaDevice, selectedDeviceIndex } from './devices';
import { FakeHandler } from '../../test/fake-handler';

let handler: FakeHandler;
beforeEach(() => {
  handler = new FakeHandler();
  setHandler(handler);
  devices.set({ selectedDevice: null, deviceIndexMap: null });
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('recording devices', () => {
  it.each([
    ['no list', null, 'Mic', [], null],
    ['no selection', { Mic: 0 }, null, ['Mic'], null],
    ['a listed selection', { Built: 0, 'USB Mic': 1 }, 'USB Mic', ['Built', 'USB Mic'], 1],
    ['a selection no longer listed', { Built: 0 }, 'USB Mic', ['Built'], undefined],
    ['a name repeated in the list (later position)', { Built: 0, '2': 3, USB: 1 }, '2', ['Built', 'USB', '2'], 3],
    ['a name that is an object key', { Built: 0 }, 'toString', ['Built'], undefined],
  ])('with %s', (_, map, selected, names, index) => {
    devices.set({ selectedDevice: selected, deviceIndexMap: map });
    expect(get(availableDevices)).toEqual(names);
    expect(get(selectedDeviceIndex)).toBe(index);
  });

  it('a new listing keeps the selection; a failed one passes on and keeps the old list', async () => {
    devices.set({ selectedDevice: 'USB', deviceIndexMap: { USB: 0 } });
    handler.getAvailableDevicesMap = async () => ({ Built: 0, USB: 1 });
    await requestMediaDevice();
    expect(get(devices)).toEqual({ selectedDevice: 'USB', deviceIndexMap: { Built: 0, USB: 1 } });
    handler.getAvailableDevicesMap = async () => {
      throw new Error('Unable to parse device array');
    };
    await expect(requestMediaDevice()).rejects.toThrow('Unable to parse device array');
    expect(get(devices).deviceIndexMap).toEqual({ Built: 0, USB: 1 });
  });

  it('loading the settings fills the list and selects the last used device when listed', async () => {
    vi.useFakeTimers();
    try {
      handler.disk.set('.settings.dat', { lastUsedDevice: 'USB' });
      handler.getAvailableDevicesMap = async () => ({ Built: 0, USB: 1 });
      await createConfigStore().loadConfig();
      await vi.advanceTimersByTimeAsync(0);
      expect(get(devices)).toEqual({ selectedDevice: 'USB', deviceIndexMap: { Built: 0, USB: 1 } });
    } finally {
      vi.useRealTimers();
    }
  });
});
