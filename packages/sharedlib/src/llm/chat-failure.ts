// A chat request that failed, said in one line a user can act on: what did
// not happen, why, and what to do, within the 100 characters an error
// toast shows, with no address, bare status or library sentence. The
// failure's own text goes to the log on a warning line (no toast).
//
// The shell's chat relay answers for the service when the service gave no
// answer, in a form of its own (type "ostrel_relay" and a code), so a
// service out of reach is told from a refused key.
import { errorText } from '../core/errors';

export type ChatFailureKind =
  | 'unreachable'
  | 'no-key'
  | 'keyring'
  | 'refused-key'
  | 'busy'
  | 'server'
  | 'rejected'
  | 'too-large'
  | 'broke-off'
  | 'unreadable';

/** The shell's name for its own answers. */
export const RELAY_ERROR_TYPE = 'ostrel_relay';

// Why the chat service could not be reached, by the relay's code.
const UNREACHABLE_WHY: Record<string, string> = {
  'no-network': 'the chat service is unreachable (no network). Try again when online.',
  refused: 'the chat service is unreachable (refused). Try again later.',
  'timed-out': 'the chat service is unreachable (timed out). Try again later.',
  'secure-connection': 'the chat service is unreachable (no secure connection). Try later.',
};

const WHY: Record<ChatFailureKind, string> = {
  unreachable: 'the chat service is unreachable. Try again later.',
  'no-key': 'no OpenAI key is stored. Add one in Settings.',
  keyring: 'the keyring cannot be read. Type the OpenAI key in Settings.',
  'refused-key': 'the chat service refused the key. Check the OpenAI key in Settings.',
  busy: 'the chat service is busy or over quota. Try again later.',
  server: 'the chat service had an error. Try again later.',
  rejected: 'the chat service refused the request. Try again later.',
  'too-large': 'the request is too large for the chat service. Try less text.',
  'broke-off': 'the answer broke off. Try again.',
  unreadable: "the chat service's answer cannot be read. Try again later.",
};

// Codes of the relay's own answers, by kind; the rest are ways of not reaching the service.
const RELAY_CODES: Record<string, ChatFailureKind> = {
  'no-key': 'no-key',
  'bad-key': 'refused-key',
  keyring: 'keyring',
  'bad-request': 'rejected',
};

/** Every reason a line may give, for tests of its length. */
export const CHAT_FAILURE_REASONS: readonly string[] = [...Object.values(WHY), ...Object.values(UNREACHABLE_WHY)];

/** A chat request that failed; its message is the whole line for the user. */
export class ChatFailure extends Error {
  readonly kind: ChatFailureKind;
  /** The failure as it came, for the log. */
  readonly detail: string;
  constructor(kind: ChatFailureKind, what: string, detail: string, why = WHY[kind]) {
    super(`${what}: ${why}`);
    this.name = 'ChatFailure';
    this.kind = kind;
    this.detail = detail;
  }
}

/** Thrown by the chat client, which sends nothing while no key is stored. */
export class NoChatKey extends Error {
  constructor() {
    super('no OpenAI key is stored');
    this.name = 'NoChatKey';
  }
}

/** The chat library's failure classes, known once it is loaded (it arrives with the first request). */
export interface LibraryErrors {
  OpenAIError: new (...args: never[]) => Error;
  APIError: new (...args: never[]) => Error;
  APIConnectionError: new (...args: never[]) => Error;
  APIUserAbortError: new (...args: never[]) => Error;
}

let library: LibraryErrors | undefined;

export function useLibraryErrors(errors: LibraryErrors): void {
  library = errors;
}

interface ServiceError {
  status?: unknown;
  error?: { type?: unknown; code?: unknown } | null;
  cause?: unknown;
}

const is = (e: unknown, cls: (new (...args: never[]) => Error) | undefined): boolean =>
  cls !== undefined && e instanceof cls;

// What the page's fetch says when the stream it reads breaks (WebKit, then Node).
const STREAM_BROKEN = /^(Load failed|terminated|network error|NetworkError)/i;

/** The failure and what it was caused by, outermost first. */
function causes(e: unknown): unknown[] {
  const chain: unknown[] = [];
  for (let c = e; c !== undefined && c !== null && chain.length < 5; c = (c as ServiceError).cause) chain.push(c);
  return chain;
}

function kindOf(e: unknown, answering: boolean): { kind: ChatFailureKind; why?: string } | null {
  if (e instanceof NoChatKey) return { kind: 'no-key' };
  const chain = causes(e);
  if (chain.some((c) => (c instanceof Error && c.name === 'AbortError') || is(c, library?.APIUserAbortError)))
    return null;
  if (chain.some((c) => c instanceof SyntaxError)) return { kind: 'unreadable' };
  const broken = chain.some((c) => c instanceof TypeError && STREAM_BROKEN.test(c.message));
  if (is(e, library?.APIError)) {
    const service = e as ServiceError;
    if (typeof service.status === 'number') {
      const status = service.status;
      const body = service.error;
      if (body && body.type === RELAY_ERROR_TYPE) {
        const code = String(body.code);
        return RELAY_CODES[code] ? { kind: RELAY_CODES[code] } : { kind: 'unreachable', why: UNREACHABLE_WHY[code] };
      }
      if (status === 401 || status === 403) return { kind: 'refused-key' };
      if (status === 429) return { kind: 'busy' };
      if (status === 413) return { kind: 'too-large' };
      return { kind: status >= 500 ? 'server' : 'rejected' };
    }
    // The page's own fetch of the shell's route does not fail to connect.
    if (is(e, library?.APIConnectionError)) return { kind: answering || broken ? 'broke-off' : 'unreachable' };
    // A failure the service named inside its stream.
    return { kind: answering ? 'broke-off' : 'server' };
  }
  if (broken) return { kind: 'broke-off' };
  if (is(e, library?.OpenAIError)) {
    // The tool loop's own complaint about a stream that stopped early.
    if (answering) return { kind: 'broke-off' };
    // And about a body that held no piece of an answer.
    if (/ended without/.test((e as Error).message)) return { kind: 'unreadable' };
  }
  return null;
}

/**
 * `error` of a chat request as a ChatFailure whose message starts with
 * `what`, and its own text logged as a warning; any other failure (a stop,
 * a tool's own failure, the token limit) is handed back unchanged.
 * `answering`: a piece of the answer had arrived.
 */
export function chatFailure(error: unknown, what: string, answering: boolean): unknown {
  if (error instanceof ChatFailure) return error;
  const found = kindOf(error, answering);
  if (!found) return error;
  const detail = errorText(error);
  console.warn(`${what}: ${detail}`);
  return new ChatFailure(found.kind, what, detail, found.why);
}
