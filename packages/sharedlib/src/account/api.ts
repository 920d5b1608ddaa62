// The maker's service: the private client (bearer id token, client id,
// token refresh, one retry of an expired token) and the requests made
// through it. No log line carries the token.
import type { AxiosError, AxiosInstance, AxiosResponse, AxiosStatic, InternalAxiosRequestConfig } from 'axios';
import { get } from 'svelte/store';
import type { AuthToken, User } from '@ostrel/common';
import { getApiEndpoint } from '../settings/config';
import { RequestError } from '../core/errors';
import { reportKeyringFailure } from '../core/keyring-failure';
import { signInRefused } from './sign-in-refused';
import { setUser, user } from './user';

/** Sent as `X-CLIENT-ID` on every request. */
export const CLIENT_ID = 'ostrel.macos';
/** Without an answer in this time a request fails, and the app works offline. */
export const REQUEST_TIMEOUT_MS = 20_000;
let requestTimeoutMs = REQUEST_TIMEOUT_MS;

/** Changes the request time-out (tests use a short one). */
export function setRequestTimeout(ms: number): void {
  requestTimeoutMs = ms;
}
const TOKEN_HEADER = 'x-access-token';

// The HTTP client arrives with the first request, off the page's first paint:
// a start with nobody signed in never needs it.
let http: AxiosStatic | undefined;
let httpLoading: Promise<AxiosStatic> | undefined;

function loadHttp(): Promise<AxiosStatic> {
  httpLoading ??= import('axios').then(
    (module) => (http = module.default),
    (e) => {
      httpLoading = undefined;
      throw e;
    },
  );
  return httpLoading;
}

/** An error from the client; none can exist before it has loaded. */
function isClientError(e: unknown): e is AxiosError {
  return http !== undefined && http.isAxiosError(e);
}

type RetriedConfig = InternalAxiosRequestConfig & { _retried?: boolean };

const headersFor = (token: string) => ({ Authorization: 'Bearer ' + token, 'X-CLIENT-ID': CLIENT_ID });

function refreshedToken(response: AxiosResponse | undefined): string | undefined {
  const value = response?.headers?.[TOKEN_HEADER];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

async function storeRefreshedToken(response: AxiosResponse | undefined): Promise<void> {
  const token = refreshedToken(response);
  if (token === undefined) return;
  console.log('Refreshing access token');
  try {
    await setUser({ idToken: token }, true, 'loaded');
  } catch (e) {
    if (!reportKeyringFailure('signInNotSaved', e))
      console.error('Could not store the refreshed token:', e instanceof Error ? e.message : e);
  }
}

function sentToken(config: InternalAxiosRequestConfig): string {
  const header = String(config.headers?.Authorization ?? '');
  return header.startsWith('Bearer ') ? header.slice('Bearer '.length) : header;
}

/** The client for the service's private API; made anew per call, so an endpoint change applies at once. */
export async function getPrivateClient(authToken: AuthToken): Promise<AxiosInstance> {
  if (!authToken?.idToken) throw new Error('Must sign in to use private API');
  const axios = await loadHttp();
  const client = axios.create({
    baseURL: getApiEndpoint() + '/api/private',
    headers: headersFor(authToken.idToken),
    timeout: requestTimeoutMs,
  });
  client.interceptors.response.use(
    async (response) => {
      await storeRefreshedToken(response);
      return response;
    },
    async (error: unknown) => {
      if (!isClientError(error) || error.response?.status !== 401) throw error;
      console.warn('Unauthorized. Token may have expired.');
      await storeRefreshedToken(error.response);
      const config = error.config as RetriedConfig | undefined;
      if (config && !config._retried) {
        config._retried = true;
        const stored = get(user).idToken;
        if (stored !== sentToken(config)) {
          config.headers.Authorization = 'Bearer ' + stored;
          return client.request(config);
        }
      }
      signInRefused();
      throw error;
    },
  );
  return client;
}

/** The address a failed request went to, and its status, for logs and stores. */
export function toRequestError(e: unknown): RequestError | unknown {
  if (!isClientError(e)) return e;
  const config = e.config;
  const url = config ? http!.getUri(config) : '';
  return new RequestError(url, e.message, e.response?.status);
}

/** True for a refusal of the user's sign-in (not for a service that is down or unreachable). */
export function isAuthFailure(e: unknown): boolean {
  const status = isClientError(e) ? e.response?.status : e instanceof RequestError ? e.status : undefined;
  return status === 401 || status === 403;
}

const USER_FIELDS: (keyof User)[] = ['createdAt', 'deletedAt', 'email', 'firstName', 'id', 'idToken', 'lastName'];

export interface FetchedUser {
  user: Partial<User>;
  /** The token to keep: the answer's refreshed one, else the body's, else empty. */
  token: string;
}

/** GET /user with the given token, without storing anything. */
export async function fetchSignedInUser(idToken: string, endpoint = getApiEndpoint()): Promise<FetchedUser> {
  const axios = await loadHttp();
  const response = await axios.get(endpoint + '/api/private/user', {
    headers: headersFor(idToken),
    timeout: requestTimeoutMs,
  });
  const body = response.data as unknown;
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    throw new RequestError(endpoint + '/api/private/user', 'The service answered something other than a user');
  }
  const fields: Partial<User> = {};
  for (const key of USER_FIELDS) {
    const value = (body as Record<string, unknown>)[key];
    if (typeof value === 'string') fields[key] = value;
  }
  return { user: fields, token: refreshedToken(response) ?? fields.idToken ?? '' };
}

/** Keeps a fetched user: its fields over the stored user, its token in the credential store. */
export async function storeSignedInUser(fetched: FetchedUser): Promise<void> {
  await setUser({ ...fetched.user, idToken: fetched.token }, true, 'loaded');
}

/** Checks the token with the service and stores the user it names. */
export async function loadSignedInUser(idToken: string): Promise<void> {
  await storeSignedInUser(await fetchSignedInUser(idToken));
}

/** The browser page where the user signs in; it hands back through the `ostrel:` scheme. */
export function getExternalOstrelLink(): string {
  const endpoint = getApiEndpoint();
  return `${endpoint}/account/signin?callbackUrl=${encodeURIComponent(endpoint + '/protected')}`;
}
