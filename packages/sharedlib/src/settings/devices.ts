// The recorder's capture devices and the one the user chose.
import { derived, writable } from 'svelte/store';
import { getHandler } from '../core/handler';

export interface Devices {
  selectedDevice: string | null;
  /** Display name to position in the recorder's list; null before the first listing. */
  deviceIndexMap: Record<string, number> | null;
}

export const devices = writable<Devices>({ selectedDevice: null, deviceIndexMap: null });

/** The listed names, in list order. */
export const availableDevices = derived(devices, ({ deviceIndexMap }) =>
  deviceIndexMap
    ? Object.entries(deviceIndexMap)
        .sort((a, b) => a[1] - b[1])
        .map(([name]) => name)
    : [],
);

/** The selection's position; null without a selection or a list, undefined when it is not listed. */
export const selectedDeviceIndex = derived(devices, ({ selectedDevice, deviceIndexMap }) => {
  if (selectedDevice === null || deviceIndexMap === null) return null;
  return Object.hasOwn(deviceIndexMap, selectedDevice) ? deviceIndexMap[selectedDevice] : undefined;
});

/** Lists the devices again; the selection stays. A failed listing passes on. */
export async function requestMediaDevice(): Promise<void> {
  const handler = getHandler();
  const deviceIndexMap = await handler.getAvailableDevicesMap();
  devices.update((d) => ({ ...d, deviceIndexMap }));
}

/** Takes the devices listed after the settings were loaded, with the last used one when it is listed. */
export function storeLoadedDevices(deviceIndexMap: Record<string, number>, lastUsedDevice: string | null): void {
  devices.update((d) => ({ selectedDevice: lastUsedDevice ?? d.selectedDevice, deviceIndexMap }));
}
