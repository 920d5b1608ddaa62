// The user's settings and recording devices.
export {
  createConfigStore,
  emptyConfig,
  DEFAULT_API_ENDPOINT,
  config,
  apiEndpointStore,
  loadConfig,
  getConfig,
  getApiEndpoint,
  STORED_KEY,
  typedKey,
} from './config';
export type { ConfigStore, DevicesLoaded } from './config';
export { devices, availableDevices, selectedDeviceIndex, requestMediaDevice, storeLoadedDevices } from './devices';
export type { Devices } from './devices';
export { keyringProblem, keyringAdvice } from './keyring-status';
export type { KeyringProblem } from './keyring-status';
