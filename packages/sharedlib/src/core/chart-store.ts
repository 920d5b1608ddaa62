// A chart's actor published as a store: the views read its state, and
// `send` answers the state an event led to.
import { readable, type Readable } from 'svelte/store';
import { createActor, type Actor, type AnyActorLogic, type EventFromLogic, type InputFrom } from 'xstate';

export interface PublishedChart<L extends AnyActorLogic, S> {
  actor: Actor<L>;
  /** The root's state, set once per new snapshot. */
  state: Readable<S>;
  /** Sends one event and answers the state it led to. */
  send(event: EventFromLogic<L>): S;
}

/**
 * Creates the actor of `logic` (the caller starts it) and publishes each new
 * snapshot of its root, as `S`. `onState` sees each with the type of the
 * event that led to it.
 */
export function publishChart<L extends AnyActorLogic, S>(
  logic: L,
  input: InputFrom<L>,
  onState: (state: S, eventType: string) => void,
): PublishedChart<L, S> {
  let setState: ((state: S) => void) | undefined;
  let lastState: S | undefined;
  const actor = createActor(logic, {
    input,
    inspect: (inspection) => {
      if (inspection.type !== '@xstate.snapshot' || inspection.actorRef.sessionId !== inspection.rootId) return;
      const state = inspection.snapshot as unknown as S;
      if (state === lastState) return;
      lastState = state;
      setState?.(state);
      onState(state, inspection.event.type);
    },
  });
  const current = () => lastState ?? (actor.getSnapshot() as unknown as S);
  const state = readable<S>(current(), (set) => {
    setState = set;
    set(current());
    return () => (setState = undefined);
  });
  const send = (event: EventFromLogic<L>): S => {
    actor.send(event);
    return actor.getSnapshot() as unknown as S;
  };
  return { actor, state, send };
}
