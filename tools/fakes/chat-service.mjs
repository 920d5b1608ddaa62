// A stand-in for the chat-completions service on 127.0.0.1, for tests only.
// POST /v1/chat/completions answers from a queue of scripted answers:
//
//   { deltas: ['## Ti', 'tle\n', ...], delayMs }   text, streamed piece by piece
//   { toolCalls: [{ name, arguments }], deltas? }   a request for tool calls
//   { hang: true, deltas? }                       pieces, then silence until the client leaves
//   { drop: n, deltas, clean? }                   n pieces, then the connection is cut
//                                                 (clean: the body just ends)
//   { status: 400 | 401 | 429, message?, headers? }  an error answer
//   { status, error: {...} }                      an error answer with that `error` object
//                                                 (the shell's own answers: type "ostrel_relay")
//   { raw: 'text', status?, contentType? }        a body that is not JSON (default 200, text/html)
//   noRole: true (with any streamed answer)       no chunk names the role, as some services do
//   gate: { after: n, until: promise }           (with any streamed answer) n pieces, then
//                                                 the rest once the test's promise settles
//
// With the queue empty the default answer is used. Every request is recorded
// (method, path, headers, parsed body), and so is each connection's close,
// whether the answer was finished or not. Browsers reach it across origins:
// preflights are answered for whatever headers the client asks to send.
import { createServer } from 'node:http';
import { readBody } from './read-body.mjs';

const DEFAULT_ANSWER = { deltas: ['## Title\n', 'Fake meeting\n'] };

const ERROR_TYPES = {
  400: ['invalid_request_error', 'Bad request'],
  401: ['invalid_request_error', 'Incorrect API key provided'],
  429: ['rate_limit_exceeded', 'Rate limit reached'],
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function corsHeaders(req) {
  return {
    'access-control-allow-origin': req.headers.origin ?? '*',
    'access-control-allow-methods': 'POST, GET, OPTIONS',
    'access-control-allow-headers': req.headers['access-control-request-headers'] ?? 'authorization, content-type',
    'access-control-max-age': '600',
    vary: 'Origin',
  };
}

function chunk(id, model, delta, finishReason = null) {
  return {
    id,
    object: 'chat.completion.chunk',
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [{ index: 0, delta, logprobs: null, finish_reason: finishReason }],
  };
}

// A scripted tool call's id and its arguments as the JSON text the service sends.
function toolCall(call, id, index) {
  return {
    id: call.id ?? `call_${id}_${index}`,
    args: typeof call.arguments === 'string' ? call.arguments : JSON.stringify(call.arguments ?? {}),
  };
}

// The stream's pieces: role, text deltas, tool-call deltas, then the finish.
function streamPieces(answer, id, model) {
  const pieces = [chunk(id, model, answer.noRole ? { content: '' } : { role: 'assistant', content: '' })];
  for (const text of answer.deltas ?? []) pieces.push(chunk(id, model, { content: text }));
  (answer.toolCalls ?? []).forEach((call, index) => {
    const { id: callId, args } = toolCall(call, id, index);
    pieces.push(
      chunk(id, model, {
        tool_calls: [{ index, id: callId, type: 'function', function: { name: call.name, arguments: '' } }],
      }),
    );
    const half = Math.ceil(args.length / 2);
    for (const part of [args.slice(0, half), args.slice(half)]) {
      if (part) pieces.push(chunk(id, model, { tool_calls: [{ index, function: { arguments: part } }] }));
    }
  });
  return pieces;
}

function completion(answer, id, model) {
  const toolCalls = (answer.toolCalls ?? []).map((call, index) => {
    const { id: callId, args } = toolCall(call, id, index);
    return { id: callId, type: 'function', function: { name: call.name, arguments: args } };
  });
  return {
    id,
    object: 'chat.completion',
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [
      {
        index: 0,
        message: {
          role: 'assistant',
          content: toolCalls.length ? null : (answer.deltas ?? []).join(''),
          refusal: null,
          ...(toolCalls.length ? { tool_calls: toolCalls } : {}),
        },
        logprobs: null,
        finish_reason: toolCalls.length ? 'tool_calls' : 'stop',
      },
    ],
    usage: { prompt_tokens: 0, completion_tokens: 0, total_tokens: 0 },
  };
}

/**
 * Starts the fake. `apiKey`, when given, is the only key accepted (others
 * get 401). Resolves with its address and controls.
 */
export async function startChatFake({ apiKey } = {}) {
  const queue = [];
  const requests = [];
  const closes = [];
  const closeWaiters = [];
  const sockets = new Set();
  let defaultAnswer = DEFAULT_ANSWER;
  let serial = 0;

  const recordClose = (index, finished) => {
    closes.push({ request: index, finished });
    for (const w of [...closeWaiters]) {
      if (w.index === index) {
        closeWaiters.splice(closeWaiters.indexOf(w), 1);
        w.resolve({ request: index, finished });
      }
    }
  };

  const server = createServer(async (req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, corsHeaders(req));
      return res.end();
    }
    const text = await readBody(req);
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = text;
    }
    const index = requests.length;
    requests.push({ method: req.method, path: req.url, headers: req.headers, body });
    res.on('close', () => recordClose(index, res.writableFinished));

    const json = (status, value, extra = {}) => {
      res.writeHead(status, { 'content-type': 'application/json', ...corsHeaders(req), ...extra });
      res.end(JSON.stringify(value));
    };
    const fail = (status, message, extra) => {
      const [type, fallback] = ERROR_TYPES[status] ?? ['server_error', 'Error'];
      json(status, { error: { message: message ?? fallback, type, param: null, code: null } }, extra);
    };

    if (req.method !== 'POST' || !req.url.replace(/\?.*$/, '').endsWith('/chat/completions')) {
      return fail(404, `No route for ${req.method} ${req.url}`);
    }
    if (apiKey !== undefined && req.headers.authorization !== `Bearer ${apiKey}`) return fail(401);

    const answer = queue.length ? queue.shift() : defaultAnswer;
    if (answer.raw !== undefined) {
      res.writeHead(answer.status ?? 200, { 'content-type': answer.contentType ?? 'text/html', ...corsHeaders(req) });
      return res.end(answer.raw);
    }
    if (answer.error) return json(answer.status, { error: answer.error }, answer.headers);
    if (answer.status) return fail(answer.status, answer.message, answer.headers);

    const id = `chatcmpl-fake-${++serial}`;
    const model = body?.model ?? 'gpt-3.5-turbo';
    if (!body?.stream) return json(200, completion(answer, id, model));

    res.writeHead(200, {
      'content-type': 'text/event-stream',
      'cache-control': 'no-cache',
      ...corsHeaders(req),
    });
    res.flushHeaders();
    const pieces = streamPieces(answer, id, model);
    const send = (value) => res.write(`data: ${typeof value === 'string' ? value : JSON.stringify(value)}\n\n`);
    let sentText = 0;
    for (const piece of pieces) {
      if (res.destroyed) return;
      if (answer.drop !== undefined && sentText >= answer.drop) break;
      if (answer.gate && sentText === answer.gate.after) await answer.gate.until;
      if (answer.delayMs) await sleep(answer.delayMs);
      send(piece);
      if (piece.choices[0].delta.content) sentText++;
    }
    if (answer.drop !== undefined) {
      if (answer.clean) return res.end();
      // Let the pieces sent so far reach the client, then cut.
      await sleep(50);
      res.socket?.destroy();
      return;
    }
    if (answer.hang) return; // left open until the client goes away
    send(chunk(id, model, {}, answer.toolCalls?.length ? 'tool_calls' : 'stop'));
    send('[DONE]');
    res.end();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    baseUrl: `${url}/v1`,
    requests,
    closes,
    /** Queues answers for the next requests, in order. */
    answer(...answers) {
      queue.push(...answers);
    },
    setDefaultAnswer(answer) {
      defaultAnswer = answer;
    },
    /** Resolves once the connection of request `index` (from 0) has closed. */
    waitForClose(index) {
      const seen = closes.find((c) => c.request === index);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => closeWaiters.push({ index, resolve }));
    },
    async close() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
