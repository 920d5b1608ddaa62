// The maker's calendar replies read into our records. Replies come from
// outside: anything that is not the shape we read is skipped and logged.
import type { CalendarEvent, Participant } from '@ostrel/common';
import { setOwn } from '@ostrel/toolslib';
import { GOOGLE_CALENDAR, type CalendarPair, type ProviderCalendar, type ProviderCalendars } from './types';

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
/** A non-empty text, else undefined: an empty text counts as missing. */
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
/** Ids may come as numbers; anything else is no id. */
const idText = (v: unknown): string | undefined => (typeof v === 'number' && Number.isFinite(v) ? String(v) : text(v));

function participant(attendee: unknown): Participant {
  const out: Participant = {};
  if (!isObject(attendee)) return out;
  const name = text(attendee.displayName);
  const email = text(attendee.email);
  if (name !== undefined) out.name = name;
  if (email !== undefined) out.email = email;
  return out;
}

function when(v: unknown): string | null {
  if (!isObject(v)) return null;
  return text(v.dateTime) ?? text(v.date) ?? null;
}

/** One event resource of the provider as our `CalendarEvent`. */
export function convertEventFormat(resource: unknown, providerId: string, calendarId: string): CalendarEvent {
  const r = isObject(resource) ? resource : {};
  return {
    providerId,
    calendarId,
    description: text(r.summary) ?? 'No Title',
    uid: idText(r.id) ?? null,
    location: text(r.location) ?? null,
    notes: text(r.description) ?? null,
    url: text(r.htmlLink) ?? null,
    attendees: Array.isArray(r.attendees) ? r.attendees.map(participant) : null,
    start: when(r.start),
    end: when(r.end),
  };
}

/** "p|a,q|b" for the pairs (p, a) and (q, b); "" for none. */
export function encodePairs(pairs: CalendarPair[]): string {
  return pairs.map(([providerId, calendarId]) => `${providerId}|${calendarId}`).join(',');
}

// Lone surrogates cannot be percent-encoded; they travel as U+FFFD.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * A query value in form encoding: a URI component's percent-encoding, with
 * : $ , [ ] kept as they are and a space as "+".
 */
export function formEncode(value: string): string {
  return encodeURIComponent(value.replace(LONE_SURROGATE, '\uFFFD'))
    .replace(/%3A/gi, ':')
    .replace(/%24/g, '$')
    .replace(/%2C/gi, ',')
    .replace(/%20/g, '+')
    .replace(/%5B/gi, '[')
    .replace(/%5D/gi, ']');
}

/** A reply that cannot be read at all; the refresh fails and keeps what it had. */
export class UnreadableReplyError extends Error {
  constructor(what: string) {
    super(`The service answered something other than ${what}`);
    this.name = 'UnreadableReplyError';
  }
}

/** GET /providers/calendars: every calendar of every provider, in reply order. */
export function readProviderCalendars(reply: unknown): ProviderCalendars {
  if (!Array.isArray(reply)) throw new UnreadableReplyError('a list of providers with calendars');
  const map: ProviderCalendars = {};
  for (const [i, entry] of reply.entries()) {
    const providerId = isObject(entry) && isObject(entry.provider) ? idText(entry.provider.id) : undefined;
    if (providerId === undefined || !Array.isArray((entry as Json).calendars)) {
      console.warn(`Skipping provider ${i} of the calendars reply: no provider id or no calendar list`);
      continue;
    }
    for (const calendar of (entry as Json).calendars as unknown[]) {
      const id = isObject(calendar) ? idText(calendar.id) : undefined;
      if (id === undefined) {
        console.warn(`Skipping a calendar without an id of provider ${providerId}`);
        continue;
      }
      const data = isObject((calendar as Json).data) ? ((calendar as Json).data as Json) : {};
      const value: ProviderCalendar = { id, providerId, providerType: GOOGLE_CALENDAR, data };
      // A repeated id keeps its first position and takes the later value.
      setOwn(map, id, value);
    }
  }
  return map;
}

/** GET /providers/events: every event resource in reply order, converted; nothing sorted or merged. */
export function readProviderEvents(reply: unknown): CalendarEvent[] {
  if (!Array.isArray(reply)) throw new UnreadableReplyError('a list of providers with events');
  const events: CalendarEvent[] = [];
  for (const [i, provider] of reply.entries()) {
    const providerId = isObject(provider) ? idText(provider.id) : undefined;
    if (providerId === undefined || !Array.isArray((provider as Json).c)) {
      console.warn(`Skipping provider ${i} of the events reply: no provider id or no calendar list`);
      continue;
    }
    for (const calendar of (provider as Json).c as unknown[]) {
      const calendarId = isObject(calendar) ? idText(calendar.id) : undefined;
      if (calendarId === undefined || !Array.isArray((calendar as Json).c)) {
        console.warn(`Skipping a calendar of provider ${providerId} in the events reply: no id or no event list`);
        continue;
      }
      for (const resource of (calendar as Json).c as unknown[]) {
        if (!isObject(resource)) {
          console.warn(`Skipping an event of calendar ${calendarId} that is not a record`);
          continue;
        }
        events.push(convertEventFormat(resource, providerId, calendarId));
      }
    }
  }
  return events;
}
