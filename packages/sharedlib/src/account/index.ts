// The signed-in user and the maker's service client.
export {
  createUserStore,
  emptyUser,
  user,
  setUser,
  resetUser,
  loadStoredUser,
  userAuthToken,
  isSignedIn,
  userStoreHandle,
} from './user';
export type { UserStore } from './user';
export {
  CLIENT_ID,
  REQUEST_TIMEOUT_MS,
  setRequestTimeout,
  getPrivateClient,
  fetchSignedInUser,
  storeSignedInUser,
  loadSignedInUser,
  getExternalOstrelLink,
  isAuthFailure,
  toRequestError,
} from './api';
export type { FetchedUser } from './api';
export { saveTranscriptsAsMemories, toMemory } from './memories';
export type { MemoryCreateInput, TranscriptCreateInput } from './memories';
export { onSignInRefused, signInRefused } from './sign-in-refused';
