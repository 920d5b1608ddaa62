// Companion programs run through the shell: to the end (`execute`) or
// spawned with their output streamed back as events (`spawn`).
//
// The shell answers a spawn with the pid before it sends the child's first
// event, but the answer and the events reach the page by different roads, so
// an event may arrive first. While any spawn is unanswered, events of unknown
// pids are held and handed to their child once its pid is known; with no
// spawn in flight they belong to nobody here and are dropped.
import { listen } from './bridge';
import { CHILD_EVENT, shellService, type ChildExit, type ExecuteOutput } from './services';

export type { ChildExit, ExecuteOutput };

export type ChildEventKind = 'Stdout' | 'Stderr' | 'Error' | 'Terminated';

export interface ChildEventPayload {
  pid: number;
  event: ChildEventKind;
  data: unknown;
}

/** Output pieces end at a line feed or a carriage return, which stays in the piece. */
export interface ChildListener {
  onStdout?(piece: string): void;
  onStderr?(piece: string): void;
  onError?(message: string): void;
  /** The child has ended; no event follows. */
  onClose?(exit: ChildExit): void;
}

/** A spawned companion program. */
export interface Child {
  readonly pid: number;
  /** Writes text or bytes to the child's standard input. */
  write(buffer: string | number[]): Promise<void>;
}

type Route = (payload: ChildEventPayload) => void;

const routes = new Map<number, Route>();
const held = new Map<number, ChildEventPayload[]>();
let spawnsInFlight = 0;
let subscribed = false;

function isPayload(p: unknown): p is ChildEventPayload {
  if (typeof p !== 'object' || p === null) return false;
  const { pid, event } = p as Partial<ChildEventPayload>;
  return (
    typeof pid === 'number' && (event === 'Stdout' || event === 'Stderr' || event === 'Error' || event === 'Terminated')
  );
}

function onChildEvent(payload: unknown): void {
  if (!isPayload(payload)) {
    console.error('Malformed child process event:', payload);
    return;
  }
  const route = routes.get(payload.pid);
  if (route) return route(payload);
  if (spawnsInFlight === 0) return;
  let queue = held.get(payload.pid);
  if (!queue) held.set(payload.pid, (queue = []));
  queue.push(payload);
}

function subscribe(): void {
  if (subscribed) return;
  subscribed = true;
  // `listen` registers at once; the promise only carries the unlisten function.
  void listen(CHILD_EVENT, onChildEvent);
}

function toExit(data: unknown): ChildExit {
  const d = (typeof data === 'object' && data !== null ? data : {}) as Partial<ChildExit>;
  return { code: typeof d.code === 'number' ? d.code : null, signal: typeof d.signal === 'number' ? d.signal : null };
}

function routeTo(pid: number, listener: ChildListener): Route {
  const guard = (what: string, f: (() => void) | undefined) => {
    try {
      f?.();
    } catch (e) {
      console.error(`Child ${pid} ${what} handler failed:`, e);
    }
  };
  return ({ event, data }) => {
    switch (event) {
      case 'Stdout':
        return guard('output', () => listener.onStdout?.(String(data)));
      case 'Stderr':
        return guard('error output', () => listener.onStderr?.(String(data)));
      case 'Error':
        return guard('error', () => listener.onError?.(String(data)));
      case 'Terminated':
        // A later process may get the same pid.
        routes.delete(pid);
        return guard('close', () => listener.onClose?.(toExit(data)));
    }
  };
}

/** Runs a companion program to its end. */
export function execute(program: string, args: string[]): Promise<ExecuteOutput> {
  return shellService.execute(program, args);
}

/** Starts a companion program; resolves once the shell has started it. */
export async function spawn(program: string, args: string[], listener: ChildListener = {}): Promise<Child> {
  subscribe();
  spawnsInFlight++;
  let pid: number;
  try {
    pid = await shellService.spawn(program, args);
  } finally {
    spawnsInFlight--;
  }
  const route = routeTo(pid, listener);
  routes.set(pid, route);
  const early = held.get(pid) ?? [];
  held.delete(pid);
  if (spawnsInFlight === 0) held.clear();
  for (const payload of early) route(payload);
  return {
    pid,
    write: (buffer) => stdinWrite(pid, buffer),
  };
}

/** Writes to a spawned child's standard input. */
export async function stdinWrite(pid: number, buffer: string | number[]): Promise<void> {
  await shellService.stdinWrite(pid, buffer);
}
