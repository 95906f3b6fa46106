// The paint tool in the viewport: the brush's plan for the surface under the pointer (made again
// when the pointer, Shift or Alt, the brush, the recipe or the focus change), the parts it would
// touch lit as hover, the brush, eyedropper and not-allowed cursors, and a click applying it.
import { listenInto } from "../listen";
import type { PaintResult, PaintStore } from "../../../workbench/viewport/paint-state";
import type { Workbench } from "../../../workbench/pipeline";
import { effectivePalette } from "../../../recipe/types";
import { brushDecision, brushPaths, type BrushDecision } from "../../../recipe/brush";
import { applyPaintPlan } from "../../../paint/apply";
import type { ViewportStage } from "../../stage/stage";
import type { PickHit } from "../../stage/picking";
import { hoverLabel } from "../../stage/hover";
import { CLICK_MS, CLICK_PIXELS } from "../../../controls/gesture";

const NO_BRUSH = "#8E9089";

/** A 26 × 26 cursor picture with a white halo and a dark outline, its hot spot at the tip. */
function cursorOf(svg: string, fallback: string): string {
  const picture = `<svg xmlns="http://www.w3.org/2000/svg" width="26" height="26" viewBox="0 0 26 26">${svg}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(picture)}") 2 24, ${fallback}`;
}

/** The brush cursor filled with the brush's colour (grey without one). */
export function brushCursor(color: string | null): string {
  const fill = /^#[0-9a-fA-F]{3,8}$/.test(color ?? "") ? color! : NO_BRUSH;
  const shape = "M3 23 L5 16 L17 4 L22 9 L10 21 Z";
  return cursorOf(
    `<path d="${shape}" fill="none" stroke="#fff" stroke-width="4" stroke-linejoin="round"/>` +
      `<path d="${shape}" fill="${fill}" stroke="#1F3532" stroke-width="1.5" stroke-linejoin="round"/>`,
    "crosshair",
  );
}

export const EYEDROPPER_CURSOR = cursorOf(
  '<path d="M3 23 L4 18 L15 7 L19 11 L8 22 Z M15 7 L18 4 L22 8 L19 11" fill="none" stroke="#fff" stroke-width="4" stroke-linejoin="round"/>' +
    '<path d="M3 23 L4 18 L15 7 L19 11 L8 22 Z M15 7 L18 4 L22 8 L19 11" fill="#fff" stroke="#1F3532" stroke-width="1.5" stroke-linejoin="round"/>',
  "crosshair",
);

export class PaintTool {
  private hit: PickHit | null = null;
  private keys = { alt: false, shift: false };
  private litKey = "";
  private pointer: { x: number; y: number } | null = null;
  private at: [number, number] = [0, 0];
  private press: { x: number; y: number; time: number } | null = null;
  /** Where the last click was: until the pointer leaves it, its result is what is shown, not
   * the plan that the painted part now answers ("… already"). */
  private clicked: { x: number; y: number } | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly stage: ViewportStage,
    private readonly workbench: Workbench,
    /** Where the last result goes (the paint bar reads it). */
    readonly state: PaintStore,
    private readonly shown: (result: PaintResult, at: [number, number]) => void = () => {},
    /** Told the plan under the pointer and where the pointer is on the page (the bar and its tip show it). */
    private readonly planned: (plan: BrushDecision | null, pointer: { x: number; y: number } | null) => void = () => {},
  ) {
    const canvas = stage.canvas;
    const on = listenInto(this.cleanups);
    on(canvas, "pointermove", (e) => {
      this.pointer = { x: e.clientX, y: e.clientY };
      const c = this.clicked;
      if (c && Math.hypot(e.clientX - c.x, e.clientY - c.y) > CLICK_PIXELS) {
        this.clicked = null;
        this.refresh();
      }
    });
    on(canvas, "pointerleave", () => {
      this.pointer = null;
      if (this.painting()) this.planned(null, null);
    });
    on(canvas, "pointerdown", (e) => {
      if (e.button !== 0 || !this.painting() || e.ctrlKey || e.metaKey) return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      this.press = { x, y, time: performance.now() };
    });
    on(canvas, "pointerup", (e) => {
      const press = this.press;
      this.press = null;
      if (!press || e.button !== 0 || !this.painting()) return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      this.at = [x, y];
      if (Math.hypot(x - press.x, y - press.y) > CLICK_PIXELS || performance.now() - press.time > CLICK_MS) return;
      this.keys = { alt: e.altKey, shift: e.shiftKey };
      this.clicked = { x: e.clientX, y: e.clientY };
      this.click(stage.tools.pickLocal(x, y));
    });
    const modifiers = (e: KeyboardEvent) => {
      if (e.key !== "Shift" && e.key !== "Alt") return;
      const keys = { alt: e.altKey, shift: e.shiftKey };
      if (keys.alt === this.keys.alt && keys.shift === this.keys.shift) return;
      this.keys = keys;
      this.clicked = null;
      this.refresh();
    };
    on(window, "keydown", modifiers, true);
    on(window, "keyup", modifiers, true);
    on(window, "blur", () => {
      this.keys = { alt: false, shift: false };
      this.refresh();
    });
    this.cleanups.push(
      stage.onHover((hit) => {
        this.hit = hit;
        this.refresh();
      }),
      workbench.store.subscribe((s, before) => {
        if (s.tool !== before.tool && before.tool === "paint") this.clear();
        if (s.brush !== before.brush) this.clicked = null;
        if (
          s.brush !== before.brush ||
          s.recipe !== before.recipe ||
          s.focus !== before.focus ||
          s.tool !== before.tool
        )
          this.refresh();
      }),
    );
  }

  dispose() {
    this.clear();
    for (const c of this.cleanups) c();
  }

  private painting(): boolean {
    return this.workbench.store.getState().tool === "paint";
  }

  private decide(hit: PickHit | null): BrushDecision | null {
    const s = this.workbench.store.getState();
    const model = this.stage.model();
    if (!s.recipe || !hit || !model) return null;
    return brushDecision(
      s.recipe,
      { color: model.palette[hit.filament]?.id ?? null, feature: hit.feature, point: hit.point },
      s.focus,
      s.brush,
      this.keys,
      s.preview.report ?? s.project?.report ?? null,
    );
  }

  /** The plan under the pointer, its parts lit and the cursor that goes with it. */
  private refresh() {
    if (!this.painting()) return;
    const plan = this.decide(this.hit);
    this.planned(plan && this.pointer && !this.clicked ? plan : null, this.pointer);
    const paths = plan ? brushPaths(plan) : [];
    // The panel lights the part under the pointer first; the plan's parts replace that light.
    const under = JSON.stringify(hoverLabel(this.hit, this.stage.model())?.target ?? null);
    const key = JSON.stringify([under, paths]);
    if (key !== this.litKey) {
      this.litKey = key;
      this.stage.highlight(
        paths.map((p) => ({ feature: p })),
        "hover",
      );
    }
    const brush = this.workbench.store.getState().brush;
    const recipe = this.workbench.store.getState().recipe;
    const color = brush && recipe ? (effectivePalette(recipe).find((f) => f.id === brush)?.color ?? null) : null;
    this.stage.canvas.style.cursor =
      plan?.kind === "refuse" && this.hit ? "not-allowed" : this.keys.alt ? EYEDROPPER_CURSOR : brushCursor(color);
  }

  private clear() {
    this.clicked = null;
    this.planned(null, null);
    if (this.litKey) this.stage.highlight(null, "hover");
    this.litKey = "";
    this.stage.canvas.style.cursor = "";
  }

  private say(text: string, error = false) {
    const result = { text, error };
    this.state.setState({ result });
    this.shown(result, this.at);
  }

  /** A click applies the plan for the point under the pointer. */
  click(hit: PickHit | null) {
    const recipe = this.workbench.store.getState().recipe;
    const plan = this.decide(hit);
    if (!recipe || !plan) return;
    applyPaintPlan(this.workbench, recipe, plan, (text, error) => this.say(text, error));
    this.refresh();
  }
}
