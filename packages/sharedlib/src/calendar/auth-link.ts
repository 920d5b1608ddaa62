import { getApiEndpoint } from '../settings/config';

/** The browser page through which the maker's service connects a Google calendar. */
export function getGoogleCalendarAuthLink(): string {
  const endpoint = getApiEndpoint();
  return `${endpoint}/calendar/redirect/google?callbackUrl=${encodeURIComponent(endpoint + '/calendar')}`;
}
