// The page's data at start-up: the stored user, the settings, the user check
// with the service, then the local data and the service's tree.
import { get } from 'svelte/store';
import { isAuthFailure, loadSignedInUser, toRequestError } from '../account/api';
import { loadConfig } from '../settings/config';
import { recoverUnfinishedRecordings } from '../recordings/recording-recovery';
import { RequestError } from '../core/errors';
import { reportKeyringFailure } from '../core/keyring-failure';
import { getHandler } from '../core/handler';
import type { SharedLibHandler } from '../core/handler-types';
import { onSignInRefused } from '../account/sign-in-refused';
import { signOut } from './sign-out';
import { loadStoredSidebar, updateSidebar } from '../navigation/sidebar';
import { isSignedIn, loadStoredUser, user } from '../account/user';
import { recomputeCalendarEvents, refreshCalendarsAndEvents } from '../calendar/stores';

// A refusal met anywhere (the service's client, the calendar) signs out.
onSignInRefused(signOut);

function logRequestFailure(what: string, e: unknown): void {
  const failure = toRequestError(e);
  if (failure instanceof RequestError) console.error(`${what}: ${failure.url}: ${failure.message}`);
  else console.error(what + ':', failure);
}

/**
 * Run once when the layout mounts. Without a stored token nobody is checked.
 * Only a refusal of the sign-in (401 or 403) signs the user out; a service
 * that is down or unreachable leaves the user signed in and the app works
 * offline. The local data loads either way.
 */
export async function loadLayout(): Promise<void> {
  try {
    await loadStoredUser();
  } catch (e) {
    if (!reportKeyringFailure('signInNotRead', e))
      console.error('Could not load the stored user:', e instanceof Error ? e.message : e);
  }
  try {
    await loadConfig();
  } catch (e) {
    // The local data loads without the settings all the same.
    console.error('Could not load the settings:', e instanceof Error ? e.message : e);
  }
  const idToken = get(user).idToken;
  // Nobody signed in: there is no one to check, and a check without a token
  // only earns a refusal (or, offline, an error) on every start.
  if (!idToken) {
    console.log('No user signed in');
    await updateLayout();
    return;
  }
  try {
    await loadSignedInUser(idToken);
  } catch (e) {
    // A keyring that would not keep the checked user's token: this run goes on with it.
    if (!reportKeyringFailure('signInNotSaved', e)) {
      logRequestFailure('Error checking the user', e);
      if (isAuthFailure(e)) {
        console.log('Error loading user - signing out');
        signOut();
      } else {
        console.warn('The service cannot be reached; working offline');
      }
    }
  }
  await updateLayout();
}

type InitStep = 'loadFromDB' | 'loadGoalsFromCache';

function handlerStep(name: InitStep): Promise<void> {
  const handler: SharedLibHandler = getHandler();
  return handler[name]();
}

/**
 * Local transcripts, goals and the stored tree at once, then the service's
 * tree, then the calendars and their events (stored first, then fetched)
 * and the day cells.
 */
export async function updateLayout(): Promise<void> {
  console.log('Updating layout...');
  const results = await Promise.allSettled([handlerStep('loadFromDB'), handlerStep('loadGoalsFromCache'), loadStoredSidebar()]);
  for (const r of results) {
    if (r.status === 'rejected') console.error('Error loading init function:', r.reason);
  }
  // Recordings a crash left unfinished, once per run, beside the rest of the start.
  recoverUnfinishedRecordings().catch((e) => console.error('Could not check for unfinished recordings:', e));
  try {
    await updateSidebar();
  } catch (e) {
    console.error('Could not refresh the sidebar:', e);
  }
  // A visitor has no calendars to fetch; asking would only log errors.
  if (get(isSignedIn)) {
    try {
      await refreshCalendarsAndEvents();
    } catch (e) {
      console.error('Could not refresh the calendars:', e);
    }
  }
  recomputeCalendarEvents();
}
