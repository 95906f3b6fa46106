import { useEffect, useRef } from "react";
import type { DragDropEvent, ShellBridge } from "../api/bridge";

/**
 * Hands the window's file drags and drops to the latest `handler` while mounted. Listening starts
 * asynchronously; unmounting before it has started still stops it once it does.
 */
export function useDragDrop(bridge: ShellBridge | null, handler: (event: DragDropEvent) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!bridge) return;
    let stop: (() => void) | null = null;
    let stopped = false;
    bridge.window
      .onDragDrop((e) => latest.current(e))
      .then(
        (s) => (stopped ? s() : (stop = s)),
        () => {},
      );
    return () => {
      stopped = true;
      stop?.();
    };
  }, [bridge]);
}
