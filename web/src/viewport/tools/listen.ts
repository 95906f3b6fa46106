// Event listeners that a tool takes back when it goes: each one adds its removal to the list.
export type Listen = <K extends keyof WindowEventMap>(
  target: HTMLElement | Window,
  type: K,
  fn: (e: WindowEventMap[K]) => void,
  capture?: boolean,
) => void;

export function listenInto(cleanups: (() => void)[]): Listen {
  return (target, type, fn, capture = false) => {
    target.addEventListener(type, fn as EventListener, capture);
    cleanups.push(() => target.removeEventListener(type, fn as EventListener, capture));
  };
}
