// The navigation tree the maker's service defines, kept in `.sidebar.dat`
// and refreshed every 5 minutes, or 5 seconds after a failed fetch.
import { get } from 'svelte/store';
import type { AuthToken, Sidebar } from '@ostrel/common';
import { getPrivateClient, toRequestError } from '../account/api';
import { getApiEndpoint } from '../settings/config';
import { RequestError } from '../core/errors';
import { createStoreHandle } from '../core/store-handle';
import { user, userAuthToken } from '../account/user';

export async function fetchSidebar(authToken: AuthToken): Promise<Sidebar> {
  if (!authToken?.idToken) throw new Error('Missing auth token');
  const response = await (await getPrivateClient(authToken)).get('/sidebar');
  const body = response.data as Partial<Sidebar> | null;
  if (typeof body !== 'object' || body === null || !Array.isArray(body.nodes)) {
    throw new RequestError(
      getApiEndpoint() + '/api/private/sidebar',
      'The service answered something other than a sidebar',
    );
  }
  return body as Sidebar;
}

export const emptySidebar: Sidebar = { nodes: [] };

async function fetchSidebarItem(): Promise<{ item: Sidebar } | undefined> {
  const token = get(userAuthToken);
  if (!token.idToken) return undefined;
  try {
    return { item: await fetchSidebar(token) };
  } catch (e) {
    throw toRequestError(e);
  }
}

const sidebarHandle = createStoreHandle<Sidebar>(
  '.sidebar.dat',
  emptySidebar,
  { updateTimeout: 300_000, retryTimeout: 5_000 },
  fetchSidebarItem,
);

export const sidebarStore = sidebarHandle.itemStore;
export const sidebarDataModel = sidebarHandle.store;
export const updateSidebar = () => sidebarHandle.updateItem();
export const resetSidebar = () => sidebarHandle.resetItem();
export const loadStoredSidebar = () => sidebarHandle.loadStoredItem();

// A signed-in user's tree is refreshed whenever the user changes and it is due.
user.subscribe((u) => {
  if (u.idToken) sidebarHandle.updateOutdatedItem().catch((e) => console.error('Could not refresh the sidebar:', e));
});
