// Listening to the back end's events. Listening starts asynchronously and may fail; callers get
// a stop function at once either way, which ends the listener whenever it has started (also
// when stop is called before listening has started).
import type { ShellBridge } from "./bridge";
import type { PageEvents } from "./types";

export function subscribe<E extends keyof PageEvents>(
  bridge: ShellBridge,
  event: E,
  handler: (payload: PageEvents[E]) => void,
): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  bridge
    .listen(event, (payload) => {
      if (!stopped) handler(payload as PageEvents[E]);
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => {},
    );
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

/** Calls the handler for the next event of that name only. */
export function subscribeOnce<E extends keyof PageEvents>(
  bridge: ShellBridge,
  event: E,
  handler: (payload: PageEvents[E]) => void,
): () => void {
  let done = false;
  let stop: () => void = () => {};
  stop = subscribe(bridge, event, (payload) => {
    if (done) return;
    done = true;
    stop();
    handler(payload);
  });
  return () => {
    done = true;
    stop();
  };
}
