// The chat's list of messages is not on the first screen: it loads on first use.
import { lazyView } from '../../shared/lazy-view';

export const chatActivity = lazyView(() => import('./ChatActivity.svelte'));
