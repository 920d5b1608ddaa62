import { derived, type Readable } from 'svelte/store';
import type { AuthToken, User } from '@ostrel/common';
import { createStoreHandle, type StoreHandle } from '../core/store-handle';

export const emptyUser: User = {
  createdAt: '',
  deletedAt: '',
  email: '',
  firstName: '',
  id: '',
  idToken: '',
  lastName: '',
};

export interface UserStore {
  handle: StoreHandle<User>;
  user: Readable<User>;
  setUser: StoreHandle<User>['setItem'];
  resetUser: StoreHandle<User>['resetItem'];
  loadStoredUser: StoreHandle<User>['loadStoredItem'];
  userAuthToken: Readable<AuthToken>;
  isSignedIn: Readable<boolean>;
}

export function createUserStore(): UserStore {
  const handle = createStoreHandle<User>('.user.dat', emptyUser, null, null, null, ['idToken']);
  const userAuthToken = derived(handle.itemStore, (u): AuthToken => ({ idToken: u.idToken }));
  return {
    handle,
    user: handle.itemStore,
    setUser: handle.setItem,
    resetUser: handle.resetItem,
    loadStoredUser: handle.loadStoredItem,
    userAuthToken,
    isSignedIn: derived(userAuthToken, (t) => t.idToken !== ''),
  };
}

const userStore = createUserStore();
export const { user, setUser, resetUser, loadStoredUser, userAuthToken, isSignedIn } = userStore;
export const userStoreHandle = userStore.handle;
