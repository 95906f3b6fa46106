// Keyboard movement through a list of focusable items: menus, options and colour grids.

/** Moves the focus among the container's enabled items matching the selector; true when handled. */
export function moveFocus(
  event: { key: string; currentTarget: EventTarget | null; preventDefault(): void },
  selector: string,
  keys: { next: string[]; previous: string[] } = { next: ["ArrowDown"], previous: ["ArrowUp"] },
): boolean {
  const container = event.currentTarget as HTMLElement | null;
  if (!container) return false;
  const items = [...container.querySelectorAll<HTMLElement>(selector)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute("aria-disabled") !== "true",
  );
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let to: number;
  if (keys.next.includes(event.key)) to = at < 0 ? 0 : (at + 1) % items.length;
  else if (keys.previous.includes(event.key)) to = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
  else if (event.key === "Home") to = 0;
  else if (event.key === "End") to = items.length - 1;
  else return false;
  event.preventDefault();
  items[to]!.focus();
  return true;
}

/** The first element to focus inside a freshly opened popover. */
export function firstFocus(root: HTMLElement): HTMLElement | null {
  const enabled = (el: HTMLElement | null) =>
    el && !(el as HTMLButtonElement).disabled && el.getAttribute("aria-disabled") !== "true" ? el : null;
  return (
    root.querySelector<HTMLElement>("[data-autofocus]") ??
    enabled(root.querySelector<HTMLElement>('[role^="menuitem"][aria-checked="true"]')) ??
    [...root.querySelectorAll<HTMLElement>('[role^="menuitem"]')].find((el) => enabled(el)) ??
    root.querySelector<HTMLElement>('[role="option"][aria-selected="true"]') ??
    root.querySelector<HTMLElement>("input") ??
    root.querySelector<HTMLElement>("select") ??
    [...root.querySelectorAll<HTMLElement>("button")].find((el) => enabled(el)) ??
    null
  );
}
