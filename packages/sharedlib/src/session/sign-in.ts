// Sign-in from the browser: the app opens the service's sign-in page, the
// service hands the id token back through an `ostrel:` link. A link is taken
// without asking only while a sign-in opened from this app is pending and
// only when it keeps the same account; any other link asks the user first,
// before anything is stored. The token is only ever sent to the current
// endpoint or the build-time default one.
import { get } from 'svelte/store';
import { fetchSignedInUser, getExternalOstrelLink, storeSignedInUser } from '../account/api';
import { config, DEFAULT_API_ENDPOINT, getApiEndpoint } from '../settings/config';
import { getHandler } from '../core/handler';
import { reportKeyringFailure } from '../core/keyring-failure';
import { updateLayout } from './layout';
import { user } from '../account/user';

export const SIGN_IN_PENDING_MS = 10 * 60_000;
let signInPendingUntil = 0;

/** Marks a sign-in as opened from this app, for the next 10 minutes. */
export function markSignInPending(now = Date.now()): void {
  signInPendingUntil = now + SIGN_IN_PENDING_MS;
}

function takeSignInPending(now = Date.now()): boolean {
  const pending = now < signInPendingUntil;
  signInPendingUntil = 0;
  return pending;
}

/** Opens the service's sign-in page in the default browser; its hand-off is then expected. */
export async function openDefaultBrowser(): Promise<void> {
  const link = getExternalOstrelLink();
  console.log('Opening default browser: ' + link);
  const handler = getHandler();
  markSignInPending();
  await handler.openUrl(link);
}

async function confirmSignIn(email: string): Promise<boolean> {
  const handler = getHandler();
  return handler.confirm(`Sign in as ${email}?`, {
    title: 'Ostrel',
    kind: 'warning',
    okLabel: 'Sign in',
    cancelLabel: 'Cancel',
  });
}

function adoptEndpoint(endpoint: string): void {
  config.update((c) => ({ ...c, apiEndpoint: endpoint }));
  const handler = getHandler();
  const text = 'Changed environment to ' + endpoint;
  if (handler.message) handler.message(text, { title: 'Ostrel', kind: 'info' }).catch(() => console.log(text));
  else console.log(text);
}

/** Reads the `endpoint` parameter: decoded once more; a value that cannot be decoded is ignored. */
function linkEndpoint(url: URL): string | null {
  const value = url.searchParams.get('endpoint');
  if (value === null || value === '') return null;
  try {
    return decodeURIComponent(value);
  } catch {
    console.warn('Ignoring the sign-in link\'s endpoint: it is not validly encoded');
    return null;
  }
}

/** The hand-off of an `ostrel:` link (the deep-link event's list of URLs). */
export async function continueSignIn(urls: string[]): Promise<void> {
  if (!Array.isArray(urls) || urls.length === 0) return;
  if (urls.length > 1) {
    console.warn(`Ignoring a sign-in hand-off of ${urls.length} links`);
    return;
  }
  let url: URL;
  try {
    url = new URL(urls[0]);
  } catch {
    console.warn('Ignoring a sign-in link that is not a URL');
    return;
  }
  const idToken = url.searchParams.get('idToken');
  const endpoint = linkEndpoint(url);
  console.log(`Received a sign-in link${idToken ? ' with a token' : ''}${endpoint ? ' for ' + endpoint : ''}`);

  let adopt: string | null = null;
  if (endpoint !== null && endpoint !== getApiEndpoint()) {
    if (endpoint === DEFAULT_API_ENDPOINT) adopt = endpoint;
    else console.warn('Ignoring the sign-in link\'s endpoint ' + endpoint);
  }

  if (idToken) {
    const fetched = await fetchSignedInUser(idToken, adopt ?? getApiEndpoint());
    const pending = takeSignInPending();
    const current = get(user).id;
    const changesAccount = current !== '' && fetched.user.id !== current;
    if (!pending || changesAccount) {
      if (!(await confirmSignIn(fetched.user.email ?? ''))) {
        console.log('Sign-in not confirmed; nothing changed');
        return;
      }
    }
    if (adopt !== null) adoptEndpoint(adopt);
    try {
      await storeSignedInUser(fetched);
    } catch (e) {
      // Signed in for this run all the same; the line says how to keep it.
      if (!reportKeyringFailure('signInNotSaved', e)) throw e;
    }
  } else if (adopt !== null) {
    adoptEndpoint(adopt);
  }
  await updateLayout();
}
