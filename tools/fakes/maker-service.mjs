// A loopback stand-in for the maker's service, for Vitest and the end-to-end
// tests. No dependencies. It checks the bearer token and the client id the
// way the service does, records every request, and can be scripted to answer
// 401 (with or without a refreshed token), a server error, or nothing.
import { createServer } from 'node:http';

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
    sidebar: { nodes: [] },
    calendars: [],
    events: [],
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
     * query) with `status`, `headers` and `body`, or not at all (`hang`).
     */
    script({ method = 'GET', path, status = 200, headers = {}, body, hang = false, times = 1 }) {
      scripts.push({ method, path, status, headers, body, hang, times });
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
        return json(res, 200, fake.calendars, headers);
      case 'GET /providers/events':
        return json(res, 200, fake.events, headers);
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
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  fake.url = `http://127.0.0.1:${server.address().port}`;
  return fake;
}
