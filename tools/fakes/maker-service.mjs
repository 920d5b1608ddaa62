// A loopback stand-in for the maker's service, for Vitest and the end-to-end
// tests. No dependencies. It checks the bearer token and the client id the
// way the service does, records every request, and can be scripted to answer
// 401 (with or without a refreshed token), a server error, late, or nothing.
import { createServer } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';

export const CLIENT_ID = 'ostrel.macos';
const PRIVATE = '/api/private';

function json(res, status, body, headers = {}) {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolve(''));
  });
}

/** The `pairs` query value of a request path, decoded ("+" is a space), or null. */
export function pairsOf(path) {
  const query = path.includes('?') ? path.slice(path.indexOf('?') + 1) : '';
  return new URLSearchParams(query).get('pairs');
}

// Ids may hold "|" and ",", so a calendar is asked for when its whole pair
// text stands between commas (or the ends) of the value.
function eventsOf(events, pairs) {
  if (!Array.isArray(events) || pairs === null) return events;
  const asked = `,${pairs},`;
  return events
    .map((provider) => ({
      ...provider,
      c: (provider.c ?? []).filter((calendar) => asked.includes(`,${provider.id}|${calendar.id},`)),
    }))
    .filter((provider) => provider.c.length > 0);
}

/**
 * Starts the fake on 127.0.0.1. `users` are `User` records keyed by their
 * `idToken`; `origins` are the page origins that get CORS answers.
 */
export async function startMakerService({ users = [], origins = ['app://localhost'], port = 0 } = {}) {
  const byToken = new Map(users.map((u) => [u.idToken, { ...u }]));
  const scripts = [];
  const hanging = new Set();
  const fake = {
    url: '',
    /** Every request: method, path (with query), headers (lower-case names), parsed body. */
    requests: [],
    /** Every connection made to it, also one that never carried a request (a preconnect). */
    connections: 0,
    sidebar: { nodes: [] },
    /** GET /providers/calendars answers this as it is. */
    calendars: [],
    /** GET /providers/events answers this, keeping only the calendars its `pairs` name. */
    events: [],
    /** Milliseconds the calendar routes wait before answering (a slow service). */
    calendarDelayMs: 0,
    /** Lists received through PUT /memories. */
    memories: [],
    addUser(user) {
      byToken.set(user.idToken, { ...user });
    },
    /** The user's token becomes `next`; the old one stops working. */
    rotateToken(previous, next) {
      const user = byToken.get(previous);
      if (!user) throw new Error('unknown token');
      byToken.delete(previous);
      byToken.set(next, { ...user, idToken: next });
    },
    /**
     * Answers the next `times` matching requests (method and path without
     * query) with `status`, `headers` and `body`, after `delayMs`, or not at
     * all (`hang`).
     */
    script({ method = 'GET', path, status = 200, headers = {}, body, hang = false, times = 1, delayMs = 0 }) {
      scripts.push({ method, path, status, headers, body, hang, times, delayMs });
    },
    requestsTo(path) {
      return fake.requests.filter((r) => r.path.split('?')[0] === path);
    },
    close() {
      for (const res of hanging) res.socket?.destroy();
      hanging.clear();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };

  function cors(req) {
    const origin = req.headers.origin;
    if (!origin || !origins.includes(origin)) return {};
    return {
      'access-control-allow-origin': origin,
      'access-control-allow-credentials': 'true',
      'access-control-expose-headers': 'X-Access-Token',
      vary: 'Origin',
    };
  }

  function takeScript(method, path) {
    const i = scripts.findIndex((s) => s.method === method && s.path === path);
    if (i === -1) return undefined;
    const s = scripts[i];
    if (--s.times <= 0) scripts.splice(i, 1);
    return s;
  }

  async function handle(req, res) {
    const [path] = req.url.split('?');
    const raw = await readBody(req);
    let body = raw;
    try {
      body = raw ? JSON.parse(raw) : undefined;
    } catch {
      // kept as text
    }
    const headers = cors(req);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...headers,
        'access-control-allow-methods': 'GET, PUT, POST, OPTIONS',
        'access-control-allow-headers': 'Authorization, X-CLIENT-ID, Content-Type',
        'access-control-max-age': '600',
      });
      res.end();
      return;
    }
    fake.requests.push({ method: req.method, path: req.url, headers: { ...req.headers }, body });

    const scripted = takeScript(req.method, path);
    if (scripted?.hang) {
      hanging.add(res);
      return;
    }
    if (scripted?.delayMs) await sleep(scripted.delayMs);
    if (scripted) return json(res, scripted.status, scripted.body, { ...headers, ...scripted.headers });

    if (path === '/account/signin' || path === '/calendar/redirect/google') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>Sign in</title><p>Signed in; return to Ostrel.</p>');
      return;
    }
    if (!path.startsWith(PRIVATE + '/')) return json(res, 404, { error: 'not found' }, headers);
    if (req.headers['x-client-id'] !== CLIENT_ID) return json(res, 403, { error: 'unknown client' }, headers);
    const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    const user = bearer ? byToken.get(bearer[1]) : undefined;
    if (!user) return json(res, 401, { error: 'unauthorized' }, headers);

    const route = `${req.method} ${path.slice(PRIVATE.length)}`;
    switch (route) {
      case 'GET /user':
        return json(res, 200, user, headers);
      case 'GET /sidebar':
        return json(res, 200, fake.sidebar, headers);
      case 'GET /providers/calendars':
        if (fake.calendarDelayMs) await sleep(fake.calendarDelayMs);
        return json(res, 200, fake.calendars, headers);
      case 'GET /providers/events':
        if (fake.calendarDelayMs) await sleep(fake.calendarDelayMs);
        return json(res, 200, eventsOf(fake.events, pairsOf(req.url)), headers);
      case 'PUT /memories':
        fake.memories.push(body);
        return json(res, 200, Array.isArray(body) ? body : [], headers);
      default:
        return json(res, 404, { error: 'not found' }, headers);
    }
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => json(res, 500, { error: String(e) }));
  });
  server.on('connection', () => fake.connections++);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  fake.url = `http://127.0.0.1:${server.address().port}`;
  return fake;
}

// ---- calendar fixture ------------------------------------------------------

/** Minutes the zone is ahead of UTC at an instant. */
function zoneOffsetMinutes(timeZone, instant) {
  const parts = new Intl.DateTimeFormat('en-US', {
    timeZone,
    hourCycle: 'h23',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  }).formatToParts(new Date(instant));
  const part = (type) => Number(parts.find((p) => p.type === type).value);
  const wall = Date.UTC(part('year'), part('month') - 1, part('day'), part('hour'), part('minute'), part('second'));
  return Math.round((wall - instant) / 60000);
}

/** The instant of a wall-clock time in a zone. */
export function zonedInstant(timeZone, date, hour, minute) {
  const [y, m, d] = date.split('-').map(Number);
  const wall = Date.UTC(y, m - 1, d, hour, minute);
  let instant = wall - zoneOffsetMinutes(timeZone, wall) * 60000;
  instant = wall - zoneOffsetMinutes(timeZone, instant) * 60000;
  return instant;
}

const two = (n) => String(n).padStart(2, '0');

/** An instant as ISO 8601 with the given offset in minutes ("Z" for 0 when `z`). */
export function isoWithOffset(instant, offsetMinutes, z = false) {
  if (offsetMinutes === 0 && z) return new Date(instant).toISOString().replace('.000Z', 'Z');
  const shifted = new Date(instant + offsetMinutes * 60000);
  const sign = offsetMinutes < 0 ? '-' : '+';
  const abs = Math.abs(offsetMinutes);
  return (
    `${shifted.getUTCFullYear()}-${two(shifted.getUTCMonth() + 1)}-${two(shifted.getUTCDate())}` +
    `T${two(shifted.getUTCHours())}:${two(shifted.getUTCMinutes())}:00${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`
  );
}

/** A YYYY-MM-DD text `days` after another. */
export function addDays(date, days) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

export const FIXTURE_PROVIDER = 'prov-google-1';
export const FIXTURE_CALENDARS = ['work@example.test', 'Family & friends|ü,2'];

/**
 * Two calendars and their events around `today` (YYYY-MM-DD) as seen in
 * `timeZone`: times written with the zone's own offset, in UTC and in a far
 * zone's offset; an all-day event; one without an end; two without an id; and
 * HTML in texts. `expected` lists, per event summary, the local day and time
 * a user in that zone must see it at.
 */
export function calendarFixture({ today, timeZone }) {
  const at = (dayOffset, hour, minute) => zonedInstant(timeZone, addDays(today, dayOffset), hour, minute);
  const own = (instant) => isoWithOffset(instant, zoneOffsetMinutes(timeZone, instant));
  const utc = (instant) => isoWithOffset(instant, 0, true);
  const far = (instant) => isoWithOffset(instant, timeZone.startsWith('Asia/') ? -7 * 60 : 9 * 60);
  const expected = [];
  const event = (summary, dayOffset, [h, m], end, write, extra = {}) => {
    const [eh, em] = end ?? [];
    expected.push({ summary, date: addDays(today, dayOffset), time: [h, m] });
    return {
      summary,
      start: { dateTime: write(at(dayOffset, h, m)) },
      ...(eh === undefined ? {} : { end: { dateTime: write(at(dayOffset, eh, em)) } }),
      ...extra,
    };
  };
  const work = [
    event('Standup', 0, [9, 30], [10, 15], own, {
      id: 'ev-standup',
      location: 'Room 4',
      htmlLink: 'https://calendar.example.test/ev-standup',
      attendees: [{ displayName: 'Ada', email: 'ada@example.test' }, { email: 'bob@example.test' }],
    }),
    event('Late review', 0, [23, 30], [23, 50], utc, { id: 'ev-late' }),
    event('Early call', 1, [0, 30], [1, 0], far, { id: 'ev-early' }),
    event('Open end', 0, [12, 0], undefined, own, { id: 'ev-open' }),
    event('<img src=x onerror="window.__pwned=1">Design <b>review</b>', 1, [14, 0], [15, 0], own, {
      id: 'ev-html',
      description: '<script>window.__pwned = 1</script><b>Agenda</b> & notes',
    }),
  ];
  expected.push({ summary: 'Offsite', date: addDays(today, 2), time: [0, 0] });
  const family = [
    { id: 'ev-offsite', summary: 'Offsite', start: { date: addDays(today, 2) }, end: { date: addDays(today, 3) } },
    event('No id one', -1, [15, 0], [16, 0], own),
    event('No id two', -1, [17, 0], [17, 30], own),
  ];
  return {
    calendars: [
      {
        provider: { id: FIXTURE_PROVIDER, type: 'GOOGLE_CALENDAR' },
        calendars: FIXTURE_CALENDARS.map((id, i) => ({ id, data: { summary: i === 0 ? 'Work' : 'Family' } })),
      },
    ],
    events: [
      {
        id: FIXTURE_PROVIDER,
        c: [
          { id: FIXTURE_CALENDARS[0], c: work },
          { id: FIXTURE_CALENDARS[1], c: family },
        ],
      },
    ],
    expected,
  };
}
