// The lay-flat tool: while on, a click on a face of the saved model turns its print object so
// that the face lies on the bed. The click reaches the tool through the stage's own picking,
// pressed and released within 4 pixels and 700 ms.
import { useEffect } from "react";
import { useStore } from "zustand";
import { Icon } from "../controls/icons";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker, savedModelShowing } from "../workbench/pipeline";
import type { WorkbenchState } from "../workbench/state";
import { linkedViewport, paintOverlay } from "./link";
import type { OverlaySpec } from "./overlay";
import { ALREADY_DOWN, coplanarMarks, layFlatRotation, placeTurned } from "./placement";
import { layFlatIntent, printObjects } from "./turn";
import { CLICK_MS, CLICK_PIXELS } from "../controls/gesture";

export const LAY_FLAT_OVERLAY = { color: "#18A058", legend: "Click a face to put it on the bed" };

/** The lay-flat overlay: the marked faces (none yet: every region null) and its legend. */
export function layFlatSpec(values: (Uint8Array | null)[]): OverlaySpec {
  return {
    title: "Lay flat",
    values,
    ramp: [{ value: 1, color: LAY_FLAT_OVERLAY.color }],
    legend: [{ color: LAY_FLAT_OVERLAY.color, label: LAY_FLAT_OVERLAY.legend }],
  };
}

/** Why the tool can't start, or null. */
export function layFlatReason(s: WorkbenchState): string | null {
  const blocked = editBlocker(s);
  if (blocked) return blocked;
  if (!s.project?.revision) return "Build a model first.";
  if (!savedModelShowing(s)) return "Wait until the saved model shows.";
  return null;
}

const lowerFirst = (t: string) => t.charAt(0).toLowerCase() + t.slice(1).replace(/\.$/, "");

export function LayFlatButton() {
  const { print, workbench } = usePage();
  const on = useStore(print, (s) => s.layFlat);
  const reason = useWorkbench(layFlatReason);
  const title = reason
    ? `Lay flat: ${lowerFirst(reason)}`
    : on
      ? "Lay flat: click a face to put it on the bed (Esc to stop)"
      : "Lay flat: click a face to put it on the bed";
  useLayFlatClicks();
  useEffect(() => {
    if (on && reason) print.setLayFlat(false);
  }, [on, reason, print]);
  return (
    <button
      type="button"
      className="tool"
      data-tool="lay-flat"
      aria-label="Lay flat"
      aria-pressed={on}
      aria-disabled={reason && !on ? true : undefined}
      {...tipAttributes("Lay flat", null, title.replace(/^Lay flat: /, ""))}
      onClick={() => {
        if (reason && !on) return workbench.showNotice(reason);
        print.setLayFlat(!on);
        if (on) print.applyOverlay();
      }}
    >
      <Icon name="layFlat" />
      <span className="tool-label">Lay flat</span>
    </button>
  );
}

function useLayFlatClicks() {
  const { print, workbench, toasts } = usePage();
  const on = useStore(print, (s) => s.layFlat);
  useEffect(() => {
    if (!on) return;
    const stage = linkedViewport()?.stage;
    const canvas = stage?.canvas;
    if (!stage || !canvas) return;
    let down: { x: number; y: number; at: number } | null = null;
    // The legend shows from the start, before any face is pointed at.
    const shown = stage.model();
    if (shown) paintOverlay(layFlatSpec(shown.regions.map(() => null)));
    const stop = () => {
      print.setLayFlat(false);
    };
    // The face under the pointer and the faces it would put down with it.
    let frame = 0;
    let lastKey = "";
    const mark = (x: number, y: number) => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const hit = stage.pick(x, y);
        const model = stage.model();
        if (!hit || hit.cut || !model) return;
        const key = `${hit.object}:${hit.normal.map((v) => v.toFixed(3))}:${hit.point.map((v) => v.toFixed(1))}`;
        if (key === lastKey) return;
        lastKey = key;
        paintOverlay(layFlatSpec(coplanarMarks(model, hit.object, hit.point, hit.normal)));
      });
    };
    const move = (e: PointerEvent) => mark(e.clientX, e.clientY);
    const press = (e: PointerEvent) => {
      if (e.button === 0) down = { x: e.clientX, y: e.clientY, at: performance.now() };
    };
    const release = (e: PointerEvent) => {
      const d = down;
      down = null;
      if (!d || Math.hypot(e.clientX - d.x, e.clientY - d.y) > CLICK_PIXELS || performance.now() - d.at > CLICK_MS)
        return;
      const hit = stage.pick(e.clientX, e.clientY);
      if (!hit || hit.cut) return;
      const model = stage.model();
      const s = workbench.store.getState();
      const objects = s.recipe ? printObjects(s.recipe) : [];
      if (!model || objects.length !== model.objects.length) {
        workbench.showNotice("Wait until the saved model shows, then try again.");
        return;
      }
      const r = layFlatRotation(hit.normal);
      if (!r) {
        toasts.toast({ kind: "info", text: ALREADY_DOWN });
        return;
      }
      const move = placeTurned(model, hit.object, r);
      const target = objects[hit.object];
      if (!move || !target) return;
      workbench.applyEdit(layFlatIntent(target.ref, target.name || model.objects[hit.object]!.name, move));
      stop();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") stop();
    };
    canvas.addEventListener("pointermove", move);
    canvas.addEventListener("pointerdown", press);
    canvas.addEventListener("pointerup", release);
    window.addEventListener("keydown", key);
    const unsubscribe = workbench.store.subscribe((now, before) => {
      if (now.project?.id !== before.project?.id || (now.job && now.job.kind !== "edit")) stop();
    });
    return () => {
      cancelAnimationFrame(frame);
      // The marks go; the print check's own overlay comes back.
      paintOverlay(null);
      print.applyOverlay();
      canvas.removeEventListener("pointermove", move);
      canvas.removeEventListener("pointerdown", press);
      canvas.removeEventListener("pointerup", release);
      window.removeEventListener("keydown", key);
      unsubscribe();
    };
  }, [on, print, workbench, toasts]);
}
