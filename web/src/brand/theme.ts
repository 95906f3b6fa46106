// The page's theme as components read it: the root element's `data-theme`, which the page
// shell sets before any module runs and the appearance setting changes later.
import { useSyncExternalStore } from "react";

export type PageTheme = string;

function current(): PageTheme {
  return typeof document === "undefined" ? "light" : (document.documentElement.getAttribute("data-theme") ?? "light");
}

function watch(changed: () => void): () => void {
  if (typeof document === "undefined" || typeof MutationObserver === "undefined") return () => {};
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}

/** The page's theme, re-rendering the caller when it changes. */
export function usePageTheme(): PageTheme {
  return useSyncExternalStore(watch, current, () => "light");
}
