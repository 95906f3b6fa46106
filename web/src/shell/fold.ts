// The top bar's folding: when its contents overflow, it folds one step at a time ("settings",
// then "precision", then "end"), written to its data-fold attribute for the styles; a step is
// undone once the bar is wider than when the step was taken. The design button shrinks before
// anything overflows, so a name cut off in a button under 200 px folds the bar too, short of
// the last step, which would leave every tool an icon to keep a name whole.
import { useLayoutEffect, type RefObject } from "react";

export const FOLD_STEPS = ["settings", "precision", "end"] as const;

/** Below this width a design button whose name is cut off asks for a fold. */
export const NAME_ROOM = 200;

/** Whether the bar asks for one more fold: its contents overflow, or the design's name is cramped. */
export function wantsFold(overflowing: boolean, nameCut: boolean, buttonWidth: number, taken: number): boolean {
  return overflowing || (nameCut && buttonWidth < NAME_ROOM && taken < FOLD_STEPS.length - 1);
}

/** The folds after one measurement: one more while overflowing, one less once wider than when taken. */
export function nextFolds(taken: readonly number[], width: number, overflowing: boolean): number[] {
  if (overflowing && taken.length < FOLD_STEPS.length) return [...taken, width];
  if (!overflowing && taken.length && width > taken[taken.length - 1]!) return taken.slice(0, -1);
  return [...taken];
}

export function useBarFolding(bar: RefObject<HTMLElement | null>) {
  // Before the bar is first painted: folded only on a later frame, its labels would be drawn
  // over each other until then, for as long as the page's first seconds keep its thread busy.
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let taken: number[] = [];
    const measure = () => {
      // One step per measurement, each measured with the styles of the one before (reading the
      // sizes lays the bar out again), until the bar asks for no more.
      for (let step = 0; step <= FOLD_STEPS.length; step++) {
        // A bar wider than the window widens the page with it: the window bounds it too.
        const width = Math.min(el.clientWidth, window.innerWidth - Math.max(0, el.getBoundingClientRect().left));
        const name = el.querySelector<HTMLElement>(".design-name");
        const button = name?.closest<HTMLElement>(".design-button");
        const nameCut = !!name && name.scrollWidth > name.clientWidth + 1;
        const buttonWidth = button ? button.getBoundingClientRect().width : Infinity;
        const next = nextFolds(taken, width, wantsFold(el.scrollWidth > width + 1, nameCut, buttonWidth, taken.length));
        if (next.length === taken.length) return;
        taken = next;
        el.dataset.fold = FOLD_STEPS.slice(0, taken.length).join(" ");
      }
    };
    measure();
    const observer = new ResizeObserver(measure);
    // The bar keeps its width while what it holds grows: its parts are watched too.
    observer.observe(el);
    for (const child of el.children) observer.observe(child);
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("resize", measure);
      observer.disconnect();
    };
  }, [bar]);
}
