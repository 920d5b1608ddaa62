// The only code that touches the shell's message handler. Commands and shell
// services go out as the JSON text of {cmd, args}; the shell answers with the
// JSON text of one value or rejects with an error text. Text crosses between
// the page and the shell far faster than an object graph. Events come back
// through a function the shell calls.

type Handler = (payload: unknown) => void;

interface ShellMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ShellMessageHandler | undefined> };
    __ostrelEmit?: (event: string, payload: unknown) => void;
    __ostrelBeforeClose?: () => Promise<void>;
  }
}

const HANDLER_NAME = 'ostrel';
const listeners = new Map<string, Set<Handler>>();

function messageHandler(): ShellMessageHandler {
  const handler = globalThis.window?.webkit?.messageHandlers?.[HANDLER_NAME];
  if (!handler) throw new Error('The native shell is not available in this page.');
  return handler;
}

export function isNativeShell(): boolean {
  return Boolean(globalThis.window?.webkit?.messageHandlers?.[HANDLER_NAME]);
}

/** Calls a native command ("greet") or shell service ("plugin:fs|stat"). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return JSON.parse(await invokeText(cmd, args)) as T;
}

/** Between the JSON text and the long strings after it; JSON.stringify never leaves one in its text. */
export const TAIL_SEPARATOR = '\x1e';
/** Strings this long or longer cross after the JSON text (see `messageWithTail`). */
export const TAIL_MIN_LENGTH = 4096;

type Json = unknown;

/**
 * The message text with the long strings among `args` after the JSON instead
 * of inside it, so they are not escaped here nor unescaped by the shell: each
 * leaves a null in its place, and the JSON's `tail` lists
 * [pointer into args, length] for each, in the order they follow.
 */
export function messageWithTail(cmd: string, args: Record<string, unknown>): string {
  const tail: [string, number][] = [];
  const texts: string[] = [];
  const lift = (value: Json, pointer: string): Json => {
    if (typeof value === 'string') {
      if (value.length < TAIL_MIN_LENGTH) return value;
      tail.push([pointer, value.length]);
      texts.push(value);
      return null;
    }
    if (Array.isArray(value)) return value.map((item, i) => lift(item, `${pointer}/${i}`));
    if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
      const out: Record<string, Json> = {};
      for (const [key, item] of Object.entries(value)) {
        // As JSON.stringify leaves them out.
        if (item === undefined || typeof item === 'function') continue;
        out[key] = lift(item, `${pointer}/${key.replaceAll('~', '~0').replaceAll('/', '~1')}`);
      }
      return out;
    }
    return value;
  };
  const lifted = lift(args, '');
  if (tail.length === 0) return JSON.stringify({ cmd, args });
  return JSON.stringify({ cmd, args: lifted, tail }) + TAIL_SEPARATOR + texts.join('');
}

/**
 * Like `invoke`; its long strings cross after the message (see `messageWithTail`),
 * and a large message goes as the body of a request (see `postBody`).
 */
export async function invokeWithTail<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const message = messageWithTail(cmd, args);
  return JSON.parse(
    await withRoom(message, async () => {
      if (message.length >= BODY_MIN_LENGTH && bodyCalls()) {
        const answer = await postBody(message);
        if (answer !== undefined) return answer;
      }
      return post(cmd, message);
    }),
  ) as T;
}

/**
 * UTF-16 units of calls this page keeps waiting for answers at once: even in
 * three-byte characters within the bound the shell keeps on the bytes of
 * calls in flight (256 MiB), past which it refuses them.
 */
export const IN_FLIGHT_MAX_LENGTH = 80 << 20;

let inFlightLength = 0;
let roomMade: Promise<void> | undefined;
let makeRoom = () => {};

/**
 * Sends once the calls this page has in flight leave room for `message`
 * (a call alone always goes), so the app's own large calls wait for each
 * other instead of being refused.
 */
async function withRoom<T>(message: string, send: () => Promise<T>): Promise<T> {
  const length = message.length;
  while (inFlightLength > 0 && inFlightLength + length > IN_FLIGHT_MAX_LENGTH) {
    roomMade ??= new Promise<void>((resolve) => (makeRoom = resolve));
    await roomMade;
  }
  inFlightLength += length;
  try {
    return await send();
  } finally {
    inFlightLength -= length;
    roomMade = undefined;
    makeRoom();
  }
}

/** Messages this long or longer go as the body of a request to the shell (see `postBody`). */
export const BODY_MIN_LENGTH = 64 * 1024;
/** Where the page's own origin takes calls. */
export const BODY_CALL_PATH = '/.call';
/** Names what the answer's body holds: "value" (the answer's text) or "error" (the error text). */
export const BODY_ANSWER_HEADER = 'X-Ostrel-Answer';

let bodyDoorMissing = false;

// Only the page served by the shell itself has the door.
function bodyCalls(): boolean {
  return !bodyDoorMissing && globalThis.location?.protocol === 'app:' && typeof fetch === 'function' && isNativeShell();
}

/**
 * Sends the message as the body of a POST on the page's own origin, so a large
 * one crosses to the shell once, as bytes, and its answer comes back in the
 * response; undefined, and the message way from then on, when the shell has
 * no such door (the request then never reached a command).
 */
async function postBody(message: string): Promise<string | undefined> {
  let response: Response;
  try {
    response = await fetch(BODY_CALL_PATH, {
      method: 'POST',
      body: message,
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
      cache: 'no-store',
    });
  } catch {
    bodyDoorMissing = true;
    return undefined;
  }
  const kind = response.headers.get(BODY_ANSWER_HEADER);
  if (kind !== 'value' && kind !== 'error') {
    bodyDoorMissing = true;
    return undefined;
  }
  const text = await response.text();
  if (kind === 'error') throw new Error(text);
  return text;
}

/**
 * The shell's answer as it came: JSON text for most operations (see `invoke`),
 * a format of their own for a few (the SQL service's packed rows).
 */
export async function invokeText(cmd: string, args: Record<string, unknown> = {}): Promise<string> {
  const message = JSON.stringify({ cmd, args });
  return withRoom(message, () => post(cmd, message));
}

async function post(cmd: string, message: string): Promise<string> {
  try {
    const answer = await messageHandler().postMessage(message);
    // The shell always answers text; anything else is no answer.
    if (typeof answer !== 'string') throw new Error(`${cmd}: the shell gave no answer`);
    return answer;
  } catch (e) {
    // The shell rejects with the error text; keep it as the message.
    throw e instanceof Error ? e : new Error(String(e));
  }
}

export type UnlistenFn = () => void;

/** Subscribes to an event broadcast by the shell. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  installEventSink();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}

/** Delivers one event to this page's listeners (also used by tests). */
export function deliverEvent(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

/**
 * Runs before the main window closes: the shell waits for the promise, at
 * most two seconds, then closes the window.
 */
export function onCloseRequested(beforeClose: () => Promise<void>): void {
  if (typeof window === 'undefined') return;
  window.__ostrelBeforeClose = beforeClose;
}

function installEventSink(): void {
  if (typeof window === 'undefined') return;
  if (window.__ostrelEmit !== deliverEvent) window.__ostrelEmit = deliverEvent;
}

installEventSink();
