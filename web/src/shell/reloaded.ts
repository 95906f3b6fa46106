// The window loads the page again when the page's process ends (a crash in the graphics driver,
// the system's memory limit) and marks the address with "reloaded=1". The page says what
// happened once and takes the mark out of the address, so that a later reload says nothing.
import type { Toasts } from "../workbench/toasts";

export const RELOADED_MARK = "reloaded";

export const RELOADED_TEXT =
  "The window’s page stopped unexpectedly and was loaded again. Your designs are safe: Quillmere keeps them apart from the page.";

/** Tells the user about the reload when the address carries the mark; true when it did. */
export function tellAboutReload(
  toasts: Pick<Toasts, "toast">,
  where: Pick<Location, "search" | "pathname" | "hash"> = location,
  past: Pick<History, "replaceState"> = history,
): boolean {
  const query = new URLSearchParams(where.search);
  if (!query.has(RELOADED_MARK)) return false;
  query.delete(RELOADED_MARK);
  const rest = query.toString();
  past.replaceState(null, "", `${where.pathname}${rest ? `?${rest}` : ""}${where.hash}`);
  // Kept until dismissed: the splash may stand over the first seconds of a timed one.
  toasts.toast({ kind: "warning", text: RELOADED_TEXT, key: "page-reloaded", duration: 0 });
  return true;
}
