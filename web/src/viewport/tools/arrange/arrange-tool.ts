// The arrange tools in the viewport: the L, M and D keys and X, Y, Z while mirroring, the align
// dots and flip arrows placed over the view, the previewed alignment, and the edits they make.
// They work in the open design's workplane when it has one, else on the bed.
import type { Workbench, EditIntent } from "../../../workbench/pipeline";
import { editBlocker } from "../../../workbench/pipeline";
import { partsLabel } from "../../../workbench/tree-intents";
import { inverse4, moveParts, type Vec3 } from "../../../recipe/transform";
import { findFeature, featureName } from "../../../recipe/tree";
import type { Recipe } from "../../../recipe/types";
import type { ViewportStage } from "../../stage/stage";
import {
  AXIS,
  ARRANGE_TEXTS,
  alignLabel,
  alignMoves,
  alignPlane,
  alignReference,
  alignSides,
  apartDots,
  distributeMoves,
  dropMoves,
  flipParts,
  SIDE_NAMES,
  unionBox,
  type PartBox,
  type Side,
} from "./arrange";
import { GUIDE_COLOUR, HOT } from "../select/gizmo";
import { partBoxIn, partFrame, selectionFrame } from "../select/selection-frame";
import { placeElements, samePlaced, type GizmoStore } from "../../../workbench/viewport/gizmo-state";
import { workplaneOf, type ToolMode, type ToolsStore } from "../../../workbench/viewport/tools-state";
import { DEFAULT_FRAME, frameMatrix, type Frame } from "../../../model/frame";
import { alongToWorld } from "../select/drag";
import { fromRuler } from "../ruler/ruler";
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Box } from "../../../recipe/snap";

export interface AlignDot {
  id: string;
  axis: number;
  side: Side;
  x: number;
  y: number;
  title: string;
}

export interface FlipArrow {
  id: string;
  axis: number;
  x: number;
  y: number;
  /** The axis's direction on screen, in degrees. */
  angle: number;
  title: string;
}

export interface PrecisionOverlay {
  dots: AlignDot[];
  flips: FlipArrow[];
}

function inField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

/** The moves (in the frame's axes) as one edit: each part by its own delta. */
export function movesIntent(label: string, moves: Map<string, Vec3>, frame: Frame = DEFAULT_FRAME): EditIntent {
  const axes = [frame.x, frame.y, frame.z];
  const world = [...moves].map(([path, d]) => [path, alongToWorld(d, axes)] as const);
  return {
    label,
    apply: (r: Recipe) => {
      let next = r;
      for (const [path, delta] of world) next = moveParts(next, [path], delta);
      return next;
    },
  };
}

const PLANE_KEY = "align-plane";
const PLANE_FILL = HOT;

export interface ArrangeDeps {
  stage: ViewportStage;
  workbench: Workbench;
  tools: ToolsStore;
  gizmo: GizmoStore;
  bed: () => Vec3;
}

export class ArrangeTool {
  readonly overlay: StoreApi<PrecisionOverlay> = createStore<PrecisionOverlay>(() => ({ dots: [], flips: [] }));
  private readonly cleanups: (() => void)[] = [];
  private previewing: string | null = null;

  constructor(private readonly deps: ArrangeDeps) {
    const { stage, workbench, tools } = deps;
    const onKey = (e: KeyboardEvent) => this.keyDown(e);
    window.addEventListener("keydown", onKey, true);
    const onPress = (e: PointerEvent) => {
      const mode = tools.getState().mode;
      if (e.button === 0 && (mode === "align" || mode === "mirror")) this.leave();
    };
    stage.canvas.addEventListener("pointerdown", onPress, true);
    let project = workbench.store.getState().project?.id ?? null;
    this.cleanups.push(
      () => window.removeEventListener("keydown", onKey, true),
      () => stage.canvas.removeEventListener("pointerdown", onPress, true),
      workbench.store.subscribe((s, before) => {
        const id = s.project?.id ?? null;
        const mode = tools.getState().mode;
        if (id !== project) {
          project = id;
          this.stopPreview();
          tools.leaveForOtherDesign();
        } else if (s.tool !== "select" && before.tool === "select" && mode) this.leave();
        else if (!s.selection.length && (mode === "align" || mode === "mirror")) this.leave();
        this.place();
      }),
      tools.subscribe(() => this.place()),
      stage.tools.onFrame(() => this.place()),
    );
  }

  dispose() {
    this.stopPreview();
    for (const c of this.cleanups) c();
  }

  private get state() {
    return this.deps.workbench.store.getState();
  }

  // ---- modes ------------------------------------------------------------------------------------

  /** Turns a mode on (or off when it is on); answers the refusal shown, or null. */
  toggle(mode: ToolMode): string | null {
    const { tools, workbench } = this.deps;
    if (tools.getState().mode === mode) {
      this.leave();
      return null;
    }
    const s = this.state;
    let refusal: string | null = null;
    if (!s.project || !s.recipe) refusal = ARRANGE_TEXTS.openFirst;
    else if (mode === "align" && !s.selection.length) refusal = ARRANGE_TEXTS.selectAlign;
    else if (mode === "mirror" && !s.selection.length) refusal = ARRANGE_TEXTS.selectFlip;
    if (refusal) {
      workbench.showNotice(refusal);
      return refusal;
    }
    this.stopPreview();
    if (s.tool !== "select") workbench.setTool("select");
    tools.setMode(mode);
    return null;
  }

  leave() {
    this.stopPreview();
    this.deps.tools.leaveMode();
  }

  private keyDown(e: KeyboardEvent) {
    if (e.defaultPrevented || inField(e.target) || document.querySelector("dialog[open]")) return;
    // The sketch's letters are its own.
    if (this.state.tool === "sketch") return;
    if (this.deps.gizmo.getState().suspended || this.deps.gizmo.getState().question) return;
    const mode = this.deps.tools.getState().mode;
    if (e.key === "Escape" && mode) {
      e.preventDefault();
      e.stopPropagation();
      this.leave();
      return;
    }
    if (e.ctrlKey || e.altKey || e.shiftKey || e.metaKey || e.repeat) return;
    const k = e.key.toLowerCase();
    const act = (run: () => void) => {
      e.preventDefault();
      e.stopPropagation();
      run();
    };
    if (k === "l") act(() => this.toggle("align"));
    else if (k === "m") act(() => this.toggle("mirror"));
    else if (k === "w") act(() => this.toggle("workplane"));
    else if (k === "t") act(() => this.toggle("measure"));
    else if (k === "r") act(() => this.toggle("ruler"));
    else if (k === "d" && this.state.selection.length) act(() => this.drop());
    else if (mode === "mirror" && (k === "x" || k === "y" || k === "z")) act(() => this.flip("xyz".indexOf(k)));
  }

  // ---- the parts ------------------------------------------------------------------------------

  private worldBounds = (path: string, into?: readonly number[]): Box | null =>
    this.deps.stage.tools.featureBounds(path, into);

  /** The open design's workplane, or null on the bed. */
  private workplane(): Frame | null {
    return workplaneOf(this.deps.tools.getState(), this.state.project?.id);
  }

  /** The frame the tools work in: the workplane, else the world. */
  private plane(): Frame {
    return this.workplane() ?? DEFAULT_FRAME;
  }

  /** Each selected part's box in the working frame, with its lock. */
  private parts(): PartBox[] {
    const s = this.state;
    if (!s.recipe) return [];
    const frame = selectionFrame(s.recipe, s.selection, this.worldBounds);
    if (!frame) return [];
    const plane = this.plane();
    return frame.paths.map((path) => {
      const one = partFrame(s.recipe!, path, this.worldBounds)!;
      const box = partBoxIn(one, path, this.worldBounds, inverse4(frameMatrix(plane))!);
      const f = findFeature(s.recipe!, path)!;
      return { path, box, locked: f.locked === true, name: featureName(f) };
    });
  }

  private blocked(): boolean {
    const blocker = editBlocker(this.state);
    if (blocker) this.deps.workbench.showNotice(blocker);
    return blocker !== null;
  }

  alignIntent(axis: number, side: Side): EditIntent | null {
    const parts = this.parts();
    if (!parts.length || !this.state.recipe) return null;
    const workplane = this.workplane();
    const ref = alignReference(parts, this.deps.tools.getState().alignTo, this.deps.bed(), workplane !== null);
    const moves = alignMoves(parts, ref.box, axis, side);
    if (!moves || !moves.size) return null;
    const label = alignLabel(partsLabel(this.state.recipe, [...moves.keys()]), axis, side, ref.bed, workplane !== null);
    return movesIntent(label, moves, this.plane());
  }

  /** Previews an alignment while its dot is pointed at; null ends the preview. */
  preview(dot: AlignDot | null) {
    if (!dot) {
      this.stopPreview();
      return;
    }
    const intent = this.alignIntent(dot.axis, dot.side);
    if (!intent) return;
    if (this.deps.workbench.startLiveEdit(intent)) {
      this.previewing = dot.id;
      this.deps.tools.setAligning({ axis: dot.axis, side: dot.side });
      this.drawPlane(dot);
    }
  }

  /** The plane the previewed parts line up on: a faint fill with a dashed outline. */
  private drawPlane(dot: AlignDot) {
    const parts = this.parts();
    const workplane = this.workplane();
    const ref = alignReference(parts, this.deps.tools.getState().alignTo, this.deps.bed(), workplane !== null);
    const plane = this.plane();
    const corners = alignPlane(parts, ref.box, dot.axis, dot.side).map((p) => fromRuler(plane, p));
    this.deps.stage.tools.marks(PLANE_KEY, {
      fills: [{ points: corners, triangles: [0, 1, 2, 0, 2, 3], color: PLANE_FILL, opacity: 0.12 }],
      lines: corners.map((from, i) => ({ from, to: corners[(i + 1) % 4]!, color: GUIDE_COLOUR, dashed: true })),
    });
  }

  private stopPreview() {
    if (this.previewing === null) return;
    this.previewing = null;
    this.deps.tools.setAligning(null);
    this.deps.stage.tools.marks(PLANE_KEY, null);
    this.deps.workbench.endLiveEdit(false);
  }

  align(dot: AlignDot) {
    if (this.blocked()) return;
    if (this.previewing === dot.id && this.deps.workbench.isLiveEditing()) {
      this.previewing = null;
      this.deps.tools.setAligning(null);
      this.deps.stage.tools.marks(PLANE_KEY, null);
      this.deps.workbench.endLiveEdit(true);
      return;
    }
    this.stopPreview();
    const intent = this.alignIntent(dot.axis, dot.side);
    if (intent) this.deps.workbench.applyEdit(intent);
  }

  distribute(axis: number) {
    if (this.blocked()) return;
    const parts = this.parts();
    try {
      const moves = distributeMoves(parts, axis, this.deps.tools.getState().spacing);
      if (!moves.size) return;
      this.deps.workbench.applyEdit(
        movesIntent(
          `Distribute ${partsLabel(
            this.state.recipe!,
            parts.map((p) => p.path),
          )} along ${AXIS[axis]}`,
          moves,
          this.plane(),
        ),
      );
    } catch (error) {
      this.deps.workbench.showNotice(error instanceof Error ? error.message : String(error));
    }
  }

  flip(axis: number) {
    const s = this.state;
    if (!s.selection.length) {
      this.deps.workbench.showNotice(ARRANGE_TEXTS.selectFlip);
      return;
    }
    if (this.blocked()) return;
    const parts = this.parts();
    const plane = this.plane();
    const box = unionBox(parts.map((p) => p.box));
    const centre = fromRuler(plane, box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3);
    const dir = [plane.x, plane.y, plane.z][axis]!;
    const paths = parts.map((p) => p.path);
    try {
      flipParts(s.recipe!, paths, centre, dir);
    } catch (error) {
      this.deps.workbench.showNotice(error instanceof Error ? error.message : String(error));
      return;
    }
    this.deps.workbench.applyEdit({
      label: `Flip ${partsLabel(s.recipe!, paths)} along ${AXIS[axis]}`,
      apply: (r) => flipParts(r, paths, centre, dir),
    });
  }

  drop() {
    if (this.blocked()) return;
    const parts = this.parts();
    const moves = dropMoves(parts);
    const workplane = this.workplane();
    if (!moves.size) {
      const text = parts.some((p) => p.locked) ? ARRANGE_TEXTS.lockedStay : ARRANGE_TEXTS.already(workplane !== null);
      this.deps.workbench.showNotice(text, "ok");
      return;
    }
    const onto = workplane ? "the workplane" : "the bed";
    this.deps.workbench.applyEdit(
      movesIntent(`Drop ${partsLabel(this.state.recipe!, [...moves.keys()])} onto ${onto}`, moves, this.plane()),
    );
  }

  // ---- dots and arrows --------------------------------------------------------------------------

  private place() {
    const mode = this.deps.tools.getState().mode;
    const next: PrecisionOverlay = { dots: [], flips: [] };
    if ((mode === "align" || mode === "mirror") && this.state.recipe) {
      const parts = this.parts();
      if (parts.length) {
        if (mode === "align") next.dots = this.dots(parts);
        else next.flips = this.flips(parts);
      }
    }
    const now = this.overlay.getState();
    if (samePlaced(now.dots, next.dots) && samePlaced(now.flips, next.flips)) {
      placeElements(this.deps.stage.canvas.closest(".viewport"), [...next.dots, ...next.flips]);
      return;
    }
    this.overlay.setState(next);
  }

  private dots(parts: PartBox[]): AlignDot[] {
    const tools = this.deps.tools.getState();
    const workplane = this.workplane();
    const plane = this.plane();
    const ref = alignReference(parts, tools.alignTo, this.deps.bed(), workplane !== null);
    const box = unionBox(parts.map((p) => p.box));
    const cam = this.deps.stage.tools.camera();
    const d = cam.direction;
    const toward: Vec3 = [plane.x, plane.y, plane.z].map((a) => -(d[0] * a[0] + d[1] * a[1] + d[2] * a[2])) as Vec3;
    const centre = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
    const u = this.deps.stage.tools.scaleAt(fromRuler(plane, centre));
    const out: AlignDot[] = [];
    for (const axis of [0, 1, 2]) {
      if (!ref.bed && ref.box.max[axis]! - ref.box.min[axis]! < 1e-6) continue;
      const sides = alignSides(axis, ref.bed, workplane !== null);
      // On a line just outside the box, on the side nearest the viewer; at the bottom for x and y.
      const base = [...centre] as Vec3;
      for (const other of [0, 1].filter((i) => i !== axis)) {
        const facing = toward[other]! >= 0;
        base[other] = (facing ? box.max[other]! : box.min[other]!) + (facing ? 1 : -1) * 22 * u;
      }
      if (axis !== 2) base[2] = box.min[2];
      for (const side of sides) {
        const p = [...base] as Vec3;
        p[axis] =
          side === "min"
            ? ref.box.min[axis]!
            : side === "max"
              ? ref.box.max[axis]!
              : (ref.box.min[axis]! + ref.box.max[axis]!) / 2;
        const at = this.deps.stage.tools.project(fromRuler(plane, p));
        if (!at) continue;
        const name = SIDE_NAMES[side][axis]!;
        out.push({
          id: `align-${axis}-${side}`,
          axis,
          side,
          x: at[0],
          y: at[1],
          title: ref.bed
            ? `Align ${AXIS[axis]}: to the ${workplane ? "workplane" : "bed"} (${name})`
            : `Align ${AXIS[axis]}: ${name} sides`,
        });
      }
    }
    return apartDots(out);
  }

  private flips(parts: PartBox[]): FlipArrow[] {
    const plane = this.plane();
    const box = unionBox(parts.map((p) => p.box));
    const centre = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
    const u = this.deps.stage.tools.scaleAt(fromRuler(plane, centre));
    const c = this.deps.stage.tools.project(fromRuler(plane, centre));
    const out: FlipArrow[] = [];
    for (const axis of [0, 1, 2]) {
      const p = [...centre] as Vec3;
      p[axis] = box.max[axis]! + 1.4 * 22 * u;
      const at = this.deps.stage.tools.project(fromRuler(plane, p));
      if (!at || !c) continue;
      out.push({
        id: `flip-${axis}`,
        axis,
        x: at[0],
        y: at[1],
        angle: (Math.atan2(at[1] - c[1], at[0] - c[0]) * 180) / Math.PI,
        title: `Flip along ${AXIS[axis]} (${AXIS[axis]})`,
      });
    }
    return out;
  }
}
