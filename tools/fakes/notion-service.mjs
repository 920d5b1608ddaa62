// A stand-in for the Notion API on 127.0.0.1, for tests only. It keeps what
// a client builds in it and refuses what the real service refuses:
//
//   GET   /v1/users                   the workspace's users
//   POST  /v1/search                  the databases, ordered by last edit as asked
//   POST  /v1/pages (or /v1/pages/)   a page in a known database; at most 100
//                                     children, texts of at most 2000 characters
//   PATCH /v1/blocks/:id/children     more children for a page, at most 100
//
// Errors come as Notion's error bodies: 400 for a bad body or a missing
// version header, 401 for another key, 404 for an unknown database or page,
// and 429 with Retry-After past `rateLimit.perSecond` requests in a second.
// `fail()` scripts answers for the next requests to a path. Every request is
// recorded (method, path, headers, raw and parsed body).
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { readBody } from './read-body.mjs';

export const DEFAULT_USERS = [
  { object: 'user', id: 'user-youssef', type: 'person', name: 'Youssef Amrani' },
  { object: 'user', id: 'user-you', type: 'person', name: 'You' },
  { object: 'user', id: 'user-ada', type: 'person', name: 'Ada Moreau' },
  { object: 'user', id: 'user-bot', type: 'bot', name: null },
];

const database = (id, title, edited) => ({
  object: 'database',
  id,
  title: title === null ? [] : [{ type: 'text', plain_text: title, text: { content: title } }],
  last_edited_time: edited,
});

// Two databases titled "Events": the one edited last is the one to use.
export const DEFAULT_DATABASES = [
  database('db-events-new', 'Events', '2024-05-02T10:00:00.000Z'),
  database('db-untitled', null, '2024-03-01T10:00:00.000Z'),
  database('db-tasks', 'Tasks', '2024-04-01T10:00:00.000Z'),
  database('db-events-old', 'Events', '2024-01-01T10:00:00.000Z'),
];

const MAX_CHILDREN = 100;
const MAX_TEXT = 2000;

/** The first text content over the limit anywhere in `value`, or null. */
function longText(value) {
  if (Array.isArray(value)) {
    for (const v of value) {
      const found = longText(v);
      if (found !== null) return found;
    }
  } else if (value && typeof value === 'object') {
    if (typeof value.content === 'string' && value.content.length > MAX_TEXT) return value.content.length;
    for (const v of Object.values(value)) {
      const found = longText(v);
      if (found !== null) return found;
    }
  }
  return null;
}

/**
 * Starts the fake. `apiKey` is the only key accepted. `rateLimit`:
 * {perSecond, retryAfter} (retryAfter is the header's text, "1" by default).
 */
export async function startNotionFake({
  apiKey = 'secret_fake_notion',
  users = DEFAULT_USERS,
  databases = DEFAULT_DATABASES,
  rateLimit = null,
} = {}) {
  const requests = [];
  const pages = new Map();
  const scripted = [];
  const recent = [];
  const stats = { rateLimited: 0 };
  let limit = rateLimit;

  const server = createServer(async (req, res) => {
    const text = await readBody(req);
    let body;
    try {
      body = text ? JSON.parse(text) : undefined;
    } catch {
      body = undefined;
    }
    const path = req.url.replace(/\?.*$/, '');
    requests.push({ method: req.method, path, headers: req.headers, text, body });

    const answer = (status, value, headers = {}) => {
      res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', ...headers });
      res.end(typeof value === 'string' ? value : JSON.stringify(value));
    };
    const error = (status, code, message, headers) =>
      answer(status, { object: 'error', status, code, message }, headers);
    // Answers 400 when a body's children or texts are over the service's limits.
    const refused = (children) => {
      if (children.length > MAX_CHILDREN) {
        error(400, 'validation_error', `body.children.length should be ≤ \`${MAX_CHILDREN}\`, instead was \`${children.length}\`.`);
        return true;
      }
      const long = longText(body);
      if (long === null) return false;
      error(400, 'validation_error', `text.content.length should be ≤ \`${MAX_TEXT}\`, instead was \`${long}\`.`);
      return true;
    };

    const script = scripted.findIndex((s) => s.method === req.method && s.path === path && s.after-- <= 0);
    if (script >= 0) {
      const s = scripted[script];
      if (--s.times <= 0) scripted.splice(script, 1);
      if (s.status === 429) stats.rateLimited++;
      return answer(s.status, s.text ?? { object: 'error', status: s.status, code: s.code ?? 'scripted', message: 'Scripted' }, s.headers);
    }

    if (limit) {
      const now = Date.now();
      while (recent.length && now - recent[0] >= 1000) recent.shift();
      if (recent.length >= limit.perSecond) {
        stats.rateLimited++;
        return error(429, 'rate_limited', 'You have been rate limited. Please try again in a few minutes.', {
          'retry-after': limit.retryAfter ?? '1',
        });
      }
      recent.push(now);
    }

    if (req.headers.authorization !== `Bearer ${apiKey}`) return error(401, 'unauthorized', 'API token is invalid.');
    if (!req.headers['notion-version']) {
      return error(400, 'missing_version', 'Notion-Version header failed validation: Notion-Version should be defined.');
    }
    if (text && body === undefined) return error(400, 'invalid_json', 'Error parsing JSON body.');

    if (req.method === 'GET' && path === '/v1/users') {
      return answer(200, { object: 'list', results: users, next_cursor: null, has_more: false });
    }
    if (req.method === 'POST' && path === '/v1/search') {
      const ascending = body?.sort?.direction !== 'descending';
      const sorted = [...databases].sort((a, b) => a.last_edited_time.localeCompare(b.last_edited_time));
      if (!ascending) sorted.reverse();
      return answer(200, { object: 'list', results: sorted, next_cursor: null, has_more: false });
    }
    if (req.method === 'POST' && (path === '/v1/pages' || path === '/v1/pages/')) {
      const parentId = body?.parent?.database_id;
      if (!databases.some((d) => d.id === parentId)) {
        return error(404, 'object_not_found', `Could not find database with ID: ${parentId}.`);
      }
      const children = body.children ?? [];
      if (refused(children)) return;
      const id = randomUUID();
      pages.set(id, { id, parent: body.parent, properties: body.properties, children: [...children] });
      return answer(200, { object: 'page', id, parent: body.parent, properties: body.properties ?? {} });
    }
    const append = /^\/v1\/blocks\/([^/]+)\/children$/.exec(path);
    if (req.method === 'PATCH' && append) {
      const page = pages.get(append[1]);
      if (!page) return error(404, 'object_not_found', `Could not find block with ID: ${append[1]}.`);
      const children = body?.children ?? [];
      if (refused(children)) return;
      page.children.push(...children);
      return answer(200, { object: 'list', results: children, next_cursor: null, has_more: false });
    }
    return error(400, 'invalid_request_url', 'Invalid request URL.');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    apiKey,
    requests,
    /** Pages by id: {id, parent, properties, children}. */
    pages,
    stats,
    /** Requests to one method and path, in order. */
    requestsTo(method, path) {
      return requests.filter((r) => r.method === method && r.path === path);
    },
    /**
     * `times` requests to method and path, after the next `answer.after`
     * (0 by default), get this answer: {status, text?, headers?, code?}.
     */
    fail(method, path, answer, times = 1) {
      scripted.push({ method, path, times, after: 0, ...answer });
    },
    setRateLimit(value) {
      limit = value;
      recent.length = 0;
    },
    close() {
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
