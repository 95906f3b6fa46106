// The top bar's folding: when its contents overflow, it folds one step at a time ("settings",
// then "precision", then "end"), written to its data-fold attribute for the styles; a step is
// undone once the bar is wider than when the step was taken.
import { useEffect, type RefObject } from "react";

export const FOLD_STEPS = ["settings", "precision", "end"] as const;

/** The folds after one measurement: one more while overflowing, one less once wider than when taken. */
export function nextFolds(taken: readonly number[], width: number, overflowing: boolean): number[] {
  if (overflowing && taken.length < FOLD_STEPS.length) return [...taken, width];
  if (!overflowing && taken.length && width > taken[taken.length - 1]!) return taken.slice(0, -1);
  return [...taken];
}

export function useBarFolding(bar: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let taken: number[] = [];
    let frame = 0;
    const measure = () => {
      // A bar wider than the window widens the page with it: the window bounds it too.
      const width = Math.min(el.clientWidth, window.innerWidth - Math.max(0, el.getBoundingClientRect().left));
      const next = nextFolds(taken, width, el.scrollWidth > width + 1);
      if (next.length === taken.length) return;
      taken = next;
      el.dataset.fold = FOLD_STEPS.slice(0, taken.length).join(" ");
      // One step per measurement: look again once the styles took this one.
      frame = requestAnimationFrame(measure);
    };
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      measure();
    });
    // The bar keeps its width while what it holds grows: its parts are watched too.
    observer.observe(el);
    for (const child of el.children) observer.observe(child);
    const resized = () => {
      cancelAnimationFrame(frame);
      measure();
    };
    window.addEventListener("resize", resized);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", resized);
      observer.disconnect();
    };
  }, [bar]);
}
