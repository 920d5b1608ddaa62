import { resetSidebar } from '../navigation/sidebar';
import { resetUser } from '../account/user';
import { reportKeyringFailure } from '../core/keyring-failure';
import { viewer } from '../navigation/viewer';

/** Forgets the user and the service's tree (saved at once, not awaited) and goes home. */
export function signOut(): void {
  resetUser().catch((e) => reportKeyringFailure('signOutNotSaved', e) || console.error('Could not reset the user:', e));
  resetSidebar().catch((e) => console.error('Could not reset the sidebar:', e));
  viewer.update((v) => ({ ...v, activeType: 'home' }));
}
