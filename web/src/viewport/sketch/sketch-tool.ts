// The Sketch tool in the viewport: lines, arcs, tangent arcs, rectangles and circles drawn on the
// workplane (the bed unless one is set) with snapping and typed lengths and angles, and the make
// card that turns the closed outline into an extruded part (a solid with finished rims, or a hole)
// or a part revolved about its left edge or an edge picked on the view, through a live edit. Its
// marks go under "sketch"; its keys are taken in the capture phase and stopped.
import { listenInto } from "../tools/listen";
import { createStore, type StoreApi } from "zustand/vanilla";
import type { EditIntent, Workbench } from "../../workbench/pipeline";
import { editBlocker } from "../../workbench/pipeline";
import type { Recipe } from "../../recipe/types";
import { allIds, allNames, findFeature, newId } from "../../recipe/tree";
import { withDefaultColor } from "../../recipe/palette";
import { checkRecipe } from "../../recipe/check";
import { parseLength } from "../../recipe/transform";
import type { ViewportStage } from "../stage/stage";
import type { DecodedModel } from "../../model/types";
import type { Vec3 } from "../stage/camera";
import type { MarkDot, MarkLine, MarkSet } from "../stage/overlays";
import { rayPlane } from "../tools/select/drag";
import { rayTriangle } from "../stage/ray-triangle";
import type { GizmoStore } from "../../workbench/viewport/gizmo-state";
import type { ToolsStore } from "../../workbench/viewport/tools-state";
import type { SketchControl } from "../../workbench/viewport/stores";
import { DEFAULT_FRAME, type Frame } from "../../model/frame";
import {
  checkEdited,
  editIntent,
  editPlane,
  editTarget,
  EDIT_TEXTS,
  hitOutline,
  toggledBulge,
  toSegment,
  type OutlineHit,
  type OutlineKind,
} from "./outline-edit";
import {
  deletePoint,
  insertPoint,
  movePoint,
  nearestOnSegment,
  segmentMiddle,
  setBulge,
  flattenOutline,
  round,
  snapPoint,
  tangentBulge,
  endDirection,
  threePointBulge,
  triangulate,
  type EditableOutline,
  type P2,
  type SnapPoint,
} from "./geometry";
import { axisLine, DEFAULT_MAKE, madeFeature, onBed, pickedEdge, type MakeSettings } from "./make";

export type SketchToolName = "line" | "arc" | "tangent" | "rectangle" | "circle";
export type Phase = "draw" | "make" | "edit";
export type FieldName = "Length" | "Angle" | "Width" | "Height" | "Radius";

export interface Typing {
  field: number;
  text: string;
  values: (number | null)[];
  aim: P2;
}

export interface SketchLabel {
  id: string;
  x: number;
  y: number;
  text: string;
}

export interface SketchState {
  phase: Phase | null;
  plane: Frame | null;
  points: P2[];
  segs: EditableOutline["segs"];
  closed: boolean;
  arcEnd: { at: P2; closes: boolean } | null;
  corner: P2 | null;
  cursor: SnapPoint | null;
  typing: Typing | null;
  part: { id: string; name: string } | null;
  /** How far the revolved part would reach below the bed, turned where it was drawn. */
  below: number;
  problem: string | null;
  note: string | null;
  labels: SketchLabel[];
  /** The outline's box on screen, for placing the card. */
  anchor: { left: number; right: number; top: number; bottom: number } | null;
  /** Where the pointer is on screen, for the typing box. */
  pointer: [number, number] | null;
  tool: SketchToolName;
  make: MakeSettings;
  /** Made from the rectangle or circle tool: Back clears it. */
  shape: boolean;
  /** The feature whose outline is being edited. */
  edit: { path: string; kind: OutlineKind; name: string; dirty: boolean } | null;
  selected: OutlineHit | null;
  hover: OutlineHit | null;
}

export const SKETCH_TOOL_TEXTS = {
  openFirst: "Open a model first.",
  finishFirst: "Finish or clear the outline first (Enter or Esc).",
  threePoints: "Click at least three points first; the last joins the first.",
  noArea: "The outline encloses no area.",
  pickHint: "Click a straight edge of the outline to turn the outline about it.",
  restBelow: (d: number) => `Turned where it was drawn, it would reach ${d} mm below the bed`,
  buildError: (error: string) => `It can’t be built like this: ${error}`,
  label: (name: string) => `Sketch "${name}"`,
} as const;

export const TOOL_KEYS: Record<string, SketchToolName> = {
  l: "line",
  a: "arc",
  t: "tangent",
  r: "rectangle",
  c: "circle",
};

/** The idle state, keeping the chosen tool and make settings. */
export const initial = (tool: SketchToolName, make: MakeSettings): SketchState => ({
  phase: null,
  plane: null,
  points: [],
  segs: [],
  closed: false,
  arcEnd: null,
  corner: null,
  cursor: null,
  typing: null,
  part: null,
  below: 0,
  problem: null,
  note: null,
  labels: [],
  anchor: null,
  pointer: null,
  tool,
  make,
  shape: false,
  edit: null,
  selected: null,
  hover: null,
});

const sub3 = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot3 = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const len2 = (a: P2) => Math.hypot(a[0], a[1]);
const sub2 = (a: P2, b: P2): P2 => [a[0] - b[0], a[1] - b[1]];
const same2 = (a: P2, b: P2) => Math.abs(a[0] - b[0]) <= 1e-9 && Math.abs(a[1] - b[1]) <= 1e-9;

/** A plane point in the world. */
export function toWorld(plane: Frame, p: P2): Vec3 {
  return [0, 1, 2].map((i) => plane.origin[i]! + plane.x[i]! * p[0] + plane.y[i]! * p[1]) as Vec3;
}

/** A world point on the plane. */
export function toPlane(plane: Frame, w: Vec3): P2 {
  const d = sub3(w, plane.origin);
  return [dot3(d, plane.x), dot3(d, plane.y)];
}

/** The fields the current step takes typed values in, or none. */
export function fieldsOf(s: Pick<SketchState, "tool" | "corner" | "points" | "arcEnd">): FieldName[] {
  if (s.tool === "rectangle") return s.corner ? ["Width", "Height"] : [];
  if (s.tool === "circle") return s.corner ? ["Radius"] : [];
  return s.points.length && !s.arcEnd ? ["Length", "Angle"] : [];
}

/** The point that typed values place, or null while they place none. */
export function typedPoint(s: Pick<SketchState, "tool" | "corner" | "points">, typing: Typing): P2 | null {
  const values = [...typing.values];
  values[typing.field] = parseLength(typing.text);
  const r6 = (p: P2): P2 => [round(p[0], 6), round(p[1], 6)];
  if (s.tool === "rectangle" && s.corner) {
    const c = s.corner;
    const w = values[0] ?? null;
    if (w === null || !(w > 0)) return null;
    const aimH = Math.abs(typing.aim[1] - c[1]);
    const h = values[1] ?? (aimH > 1e-9 ? aimH : w);
    if (!(h > 0)) return null;
    const sx = typing.aim[0] < c[0] ? -1 : 1;
    const sy = typing.aim[1] < c[1] ? -1 : 1;
    return r6([c[0] + sx * w, c[1] + sy * h]);
  }
  if (s.tool === "circle" && s.corner) {
    const r = values[0] ?? null;
    return r !== null && r > 0 ? r6([s.corner[0] + r, s.corner[1]]) : null;
  }
  const last = s.points[s.points.length - 1];
  if (!last) return null;
  const length = values[0] ?? null;
  if (length === null || !(length > 0)) return null;
  const angle = values[1] ?? null;
  let dir: P2;
  if (angle !== null) dir = [Math.cos((angle * Math.PI) / 180), Math.sin((angle * Math.PI) / 180)];
  else {
    const v = sub2(typing.aim, last);
    dir = len2(v) > 1e-9 ? [v[0] / len2(v), v[1] / len2(v)] : [1, 0];
  }
  return r6([last[0] + dir[0] * length, last[1] + dir[1] * length]);
}

/**
 * How far a ray from `start` along `dir` runs before it leaves the model through a surface (the
 * nearest triangle facing along the ray), or null when it leaves through none.
 */
export function exitDistance(model: DecodedModel, start: Vec3, dir: Vec3): number | null {
  let best = Infinity;
  for (const r of model.regions) {
    const idx = r.indices;
    for (let t = 0; t < idx.length; t += 3) {
      const d = rayTriangle(r.positions, idx[t]!, idx[t + 1]!, idx[t + 2]!, start, dir, true);
      if (d !== null && d < best) best = d;
    }
  }
  return best === Infinity ? null : best;
}

/**
 * The default depth of a hole under an outline: the material's thickness from the middle of the
 * outline's box along the plane's normal (up from the bed, down into the material elsewhere),
 * plus 1 mm; null when no material is there.
 */
export function holeDepth(model: DecodedModel, plane: Frame, outline: EditableOutline): number | null {
  const drawn = flattenOutline(outline);
  if (!drawn.length) return null;
  const xs = drawn.map((p) => p[0]);
  const ys = drawn.map((p) => p[1]);
  const centre = toWorld(plane, [(Math.min(...xs) + Math.max(...xs)) / 2, (Math.min(...ys) + Math.max(...ys)) / 2]);
  const dir: Vec3 = onBed(plane) ? [...plane.z] : [-plane.z[0], -plane.z[1], -plane.z[2]];
  const start: Vec3 = [centre[0] - dir[0] * 0.001, centre[1] - dir[1] * 0.001, centre[2] - dir[2] * 0.001];
  const d = exitDistance(model, start, dir);
  if (d === null) return null;
  const thickness = round(d + 0.001, 2);
  return thickness > 0 ? round(thickness + 1, 2) : null;
}

/** "Part {n}": n the number of parts + 1, raised until no part has that name. */
export function partName(recipe: Recipe): string {
  const names = allNames(recipe);
  let n = (recipe.features?.length ?? 0) + 1;
  while (names.has(`Part ${n}`)) n++;
  return `Part ${n}`;
}

/** The edit that appends the made part (a fresh id and name when they were taken meanwhile) and selects it. */
export function makeIntent(feature: Record<string, unknown>, name: string, report: () => unknown): EditIntent {
  return {
    label: SKETCH_TOOL_TEXTS.label(name),
    apply: (recipe) => {
      let f = { ...feature } as NonNullable<Recipe["features"]>[number];
      if (allIds(recipe).has(f.id)) f = { ...f, id: newId(allIds(recipe), "part") };
      if (allNames(recipe).has(f.name ?? "")) f = { ...f, name: partName(recipe) };
      f = withDefaultColor(recipe, f, report());
      const next = { ...recipe, features: [...(recipe.features ?? []), f] };
      const problem = checkRecipe(next);
      if (problem) throw new Error(problem);
      return { recipe: next, select: [f.id] };
    },
  };
}

export interface SketchDeps {
  stage: ViewportStage;
  workbench: Workbench;
  gizmo: GizmoStore;
  tools: ToolsStore;
}

function inField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return (
    !!el &&
    !!el.closest &&
    (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) || !!el.closest("dialog"))
  );
}

const BLUE = "#2563EB";
const ORANGE = "#EA7A1A";
const GREY = "#8A9AA8";

export class SketchTool implements SketchControl {
  readonly state: StoreApi<SketchState> = createStore<SketchState>(() => initial("line", DEFAULT_MAKE));
  private press: [number, number] | null = null;
  private last: { x: number; y: number; free: boolean } | null = null;
  private marksKey = "";
  /** A press in the outline editor: what it grabbed, and the outline before it once it drags. */
  private drag: { hit: OutlineHit; from: [number, number]; before: EditableOutline; moving: boolean } | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly deps: SketchDeps) {
    const { stage, workbench } = deps;
    const canvas = stage.canvas;
    const on = listenInto(this.cleanups);
    on(canvas, "pointerdown", (e) => {
      if (e.button !== 0 || !this.active() || e.ctrlKey || e.metaKey) return;
      this.press = stage.tools.local(e.clientX, e.clientY);
      if (this.s.phase === "edit") this.editPress(this.press, e);
    });
    on(canvas, "pointermove", (e) => {
      if (!this.active()) return;
      if (this.s.phase === "edit") {
        const at = stage.tools.local(e.clientX, e.clientY);
        this.last = { x: at[0], y: at[1], free: e.altKey || e.ctrlKey };
        return this.editMove(at, e.buttons !== 0);
      }
      if (e.buttons !== 0) return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      this.last = { x, y, free: e.altKey || e.ctrlKey };
      if (this.s.phase === "make") return this.pickHover([x, y]);
      this.moveCursor();
    });
    on(canvas, "pointerup", (e) => {
      const press = this.press;
      this.press = null;
      if (!press || e.button !== 0 || !this.active()) return;
      const [x, y] = stage.tools.local(e.clientX, e.clientY);
      if (this.s.phase === "edit") return this.editRelease([x, y]);
      if (Math.hypot(x - press[0], y - press[1]) > 5) return;
      this.last = { x, y, free: e.altKey || e.ctrlKey };
      if (this.s.phase === "make") return this.pickClick([x, y]);
      this.moveCursor();
      this.click();
    });
    on(canvas, "dblclick", (e) => {
      if (this.state.getState().phase === "draw") this.finish();
      else if (this.active() && this.s.phase === "edit") this.editInsert(stage.tools.local(e.clientX, e.clientY));
    });
    on(window, "keydown", (e) => this.keyDown(e), true);
    on(window, "keydown", (e) => this.toggleKey(e));
    on(window, "keyup", (e) => {
      if (["Control", "Alt", "Meta"].includes(e.key) && this.last && this.active()) {
        this.last.free = e.altKey || e.ctrlKey;
        this.moveCursor();
      }
    });
    // The stage's debug hook ("viewport-debug") shows the sketch to tests too.
    const hook = (window as unknown as { __quillmereViewport?: { stage: unknown; sketch?: unknown } })
      .__quillmereViewport;
    if (hook?.stage === stage) hook.sketch = this;
    let project = workbench.store.getState().project?.id ?? null;
    this.cleanups.push(
      workbench.store.subscribe((s, before) => {
        const id = s.project?.id ?? null;
        if (id !== project) {
          project = id;
          if (this.state.getState().phase) workbench.setTool("select");
        }
        if (s.tool === "sketch" && before.tool !== "sketch") this.start();
        else if (s.tool !== "sketch" && before.tool === "sketch") this.leave();
        if (s.preview !== before.preview && this.state.getState().phase === "make") this.publish();
        const editing = this.state.getState().edit;
        if (editing && s.recipe !== before.recipe && s.recipe && !findFeature(s.recipe, editing.path))
          workbench.setTool("select");
      }),
      stage.tools.onFrame(() => this.onFrame()),
    );
  }

  dispose() {
    if (this.state.getState().phase) this.leave();
    for (const c of this.cleanups) c();
  }

  private get s() {
    return this.state.getState();
  }

  private active(): boolean {
    return this.deps.workbench.store.getState().tool === "sketch" && this.s.phase !== null;
  }

  /** The Sketch button and K: switch the tool on, or back to selecting; answers a refusal. */
  toggle(): string | null {
    const { workbench } = this.deps;
    const w = workbench.store.getState();
    if (w.tool === "sketch") {
      workbench.setTool("select");
      return null;
    }
    const reason = !w.project || !w.recipe ? SKETCH_TOOL_TEXTS.openFirst : editBlocker(w);
    if (reason) {
      workbench.showNotice(reason);
      return reason;
    }
    workbench.setTool("sketch");
    return null;
  }

  private toggleKey(e: KeyboardEvent) {
    if (e.defaultPrevented || e.repeat || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
    if (e.key !== "k" && e.key !== "K") return;
    if (inField(e.target) || document.querySelector("dialog[open]")) return;
    e.preventDefault();
    this.toggle();
  }

  private start() {
    // Editing an outline sets its own phase and plane before the tool comes on.
    if (this.s.phase) return;
    const { workbench, tools, stage } = this.deps;
    const id = workbench.store.getState().project?.id;
    const plane = (id && tools.getState().workplanes[id]) || DEFAULT_FRAME;
    this.state.setState({ ...initial(this.s.tool, this.s.make), phase: "draw", plane });
    stage.tools.hover(false);
    tools.sketchOn(plane === DEFAULT_FRAME ? null : plane);
    this.publish();
  }

  private leave() {
    const { workbench, stage, tools } = this.deps;
    if ((this.s.phase === "make" || this.s.phase === "edit") && workbench.isLiveEditing()) workbench.endLiveEdit(false);
    this.drag = null;
    this.state.setState(initial(this.s.tool, { ...this.s.make, picking: false }));
    this.marksKey = "";
    stage.tools.marks("sketch", null);
    stage.tools.hover(true);
    tools.showDesignGrid(workbench.store.getState().project?.id);
  }

  // ---- the cursor and clicks ----------------------------------------------------------------------

  private planeAt(x: number, y: number): P2 | null {
    const plane = this.s.plane;
    if (!plane) return null;
    const at = rayPlane(this.deps.stage.tools.ray(x, y), plane.origin, plane.z);
    return at ? toPlane(plane, at) : null;
  }

  private moveCursor() {
    const last = this.last;
    const s = this.s;
    if (!last || s.phase !== "draw") return;
    const at = this.planeAt(last.x, last.y);
    if (!at) {
      this.state.setState({ cursor: null, pointer: [last.x, last.y] });
      this.publish();
      return;
    }
    const next = this.planeAt(last.x + 1, last.y);
    const pixel = next ? Math.max(1e-4, len2(sub2(next, at))) : 0.1;
    const grid = this.deps.gizmo.getState().grid;
    let cursor: SnapPoint;
    const gridOnly = s.tool === "rectangle" || s.tool === "circle" || (s.tool === "arc" && s.arcEnd !== null);
    if (s.tool === "circle" && s.corner && !last.free && grid > 0) {
      const r = len2(sub2(at, s.corner));
      const snapped = Math.max(1, Math.round(r / grid)) * grid;
      const k = r > 1e-9 ? snapped / r : 0;
      cursor = {
        p: [round(s.corner[0] + (at[0] - s.corner[0]) * k, 6), round(s.corner[1] + (at[1] - s.corner[1]) * k, 6)],
        kind: "grid",
        guides: [],
      };
    } else if (gridOnly) cursor = snapPoint(at, pixel, grid, last.free, [], null);
    else cursor = snapPoint(at, pixel, grid, last.free, s.points, s.points[s.points.length - 1] ?? null);
    this.state.setState({ cursor, pointer: [last.x, last.y] });
    this.publish();
  }

  private click() {
    const s = this.s;
    if (s.phase !== "draw" || !s.cursor) return;
    this.place(s.cursor.p, s.cursor.kind === "point" ? s.cursor.index : undefined);
  }

  /** Puts a point down as a click would: `index` is the existing point it snapped to. */
  private place(p: P2, index?: number) {
    const s = this.s;
    if (s.tool === "rectangle" || s.tool === "circle") {
      if (!s.corner) {
        this.state.setState({ corner: p, typing: null });
        return this.publish();
      }
      const c = s.corner;
      if (s.tool === "rectangle") {
        const [x0, x1] = [Math.min(c[0], p[0]), Math.max(c[0], p[0])];
        const [y0, y1] = [Math.min(c[1], p[1]), Math.max(c[1], p[1])];
        if (x1 - x0 < 1e-6 || y1 - y0 < 1e-6) return;
        const points: P2[] = [
          [x0, y0],
          [x1, y0],
          [x1, y1],
          [x0, y1],
        ];
        return this.close(
          points,
          points.map(() => ({ bulge: 0 })),
          true,
        );
      }
      const r = len2(sub2(p, c));
      if (r <= 1e-6) return;
      const points: P2[] = [
        [round(c[0] - r, 6), round(c[1], 6)],
        [round(c[0] + r, 6), round(c[1], 6)],
      ];
      return this.close(points, [{ bulge: 1 }, { bulge: 1 }], true);
    }
    const points = s.points;
    if (!points.length) {
      this.state.setState({ points: [p], segs: [], typing: null });
      return this.publish();
    }
    const lastPoint = points[points.length - 1]!;
    if (same2(p, lastPoint) && !(s.tool === "arc" && s.arcEnd)) return;
    const closes = index === 0;
    if (s.tool === "arc") {
      if (!s.arcEnd) {
        if (closes && points.length < 2) return;
        this.state.setState({ arcEnd: { at: closes ? points[0]! : p, closes }, typing: null });
        return this.publish();
      }
      const bulge = threePointBulge(lastPoint, p, s.arcEnd.at);
      return this.addSegment(s.arcEnd.at, bulge, s.arcEnd.closes);
    }
    let bulge = 0;
    if (s.tool === "tangent" && s.segs.length) {
      const prev = points[points.length - 2]!;
      const a = endDirection(prev, lastPoint, s.segs[s.segs.length - 1]!.bulge);
      bulge = tangentBulge(lastPoint, [Math.cos(a), Math.sin(a)], p);
    }
    return this.addSegment(closes ? points[0]! : p, bulge, closes);
  }

  private addSegment(to: P2, bulge: number, closes: boolean) {
    const s = this.s;
    if (closes) {
      const outline = { points: s.points, segs: [...s.segs, { bulge }] };
      if (flattenOutline(outline).length < 3) return;
      return this.close(outline.points, outline.segs, false);
    }
    this.state.setState({ points: [...s.points, to], segs: [...s.segs, { bulge }], arcEnd: null, typing: null });
    this.publish();
  }

  /** Finishing without the first point: a straight closing segment. */
  finish() {
    const s = this.s;
    if (s.phase !== "draw" || s.arcEnd || s.tool === "rectangle" || s.tool === "circle") return;
    const outline = { points: s.points, segs: [...s.segs, { bulge: 0 }] };
    if (s.points.length < 2 || flattenOutline(outline).length < 3) {
      this.deps.workbench.showNotice(SKETCH_TOOL_TEXTS.threePoints);
      return;
    }
    this.close(outline.points, outline.segs, false);
  }

  private close(points: P2[], segs: EditableOutline["segs"], shape: boolean) {
    const recipe = this.deps.workbench.store.getState().recipe;
    if (!recipe) return;
    const name = partName(recipe);
    const part = { id: newId(allIds(recipe), "part"), name };
    const model = this.deps.stage.model();
    const depth = model && this.s.plane ? holeDepth(model, this.s.plane, { points, segs }) : null;
    const make = { ...this.s.make, axis: { kind: "left" } as const, picking: false };
    this.state.setState({
      make: depth !== null ? { ...make, depth } : make,
      points,
      segs,
      closed: true,
      phase: "make",
      arcEnd: null,
      corner: null,
      typing: null,
      cursor: null,
      part,
      shape,
    });
    this.remake();
  }

  /** Takes back the last step. */
  undoPoint() {
    const s = this.s;
    if (s.typing) this.state.setState({ typing: null });
    else if (s.arcEnd) this.state.setState({ arcEnd: null });
    else if (s.corner) this.state.setState({ corner: null });
    else if (s.points.length)
      this.state.setState({ points: s.points.slice(0, -1), segs: s.segs.slice(0, Math.max(0, s.points.length - 2)) });
    this.publish();
  }

  /** Back from the card to the outline: drawings of 3 or more points reopen, shapes clear. */
  back() {
    const s = this.s;
    if (s.phase !== "make") return;
    const { workbench } = this.deps;
    if (workbench.isLiveEditing()) workbench.endLiveEdit(false);
    const reopen = !s.shape && s.points.length >= 3;
    this.state.setState({
      phase: "draw",
      closed: false,
      points: reopen ? s.points : [],
      segs: reopen ? s.segs.slice(0, -1) : [],
      part: null,
      below: 0,
      hover: null,
      make: { ...s.make, picking: false },
      problem: null,
      note: null,
    });
    this.publish();
  }

  chooseTool(tool: SketchToolName): string | null {
    const s = this.s;
    if (s.phase !== "draw") return null;
    if ((tool === "rectangle" || tool === "circle") && s.points.length) {
      this.deps.workbench.showNotice(SKETCH_TOOL_TEXTS.finishFirst);
      return SKETCH_TOOL_TEXTS.finishFirst;
    }
    this.state.setState({ tool, arcEnd: null, typing: null, corner: tool === s.tool ? s.corner : null });
    this.moveCursor();
    this.publish();
    return null;
  }

  // ---- making the part --------------------------------------------------------------------------

  setMake(change: Partial<MakeSettings>) {
    const make = { ...this.s.make, ...change };
    // Only a revolve has an axis to pick.
    if (make.kind !== "revolve") make.picking = false;
    this.state.setState({ make, hover: make.picking ? this.s.hover : null });
    this.remake();
  }

  /** While picking an axis: the straight segment under the pointer is the candidate. */
  private pickHover(at: [number, number]) {
    const s = this.s;
    if (!s.make.picking) return;
    const index = pickedEdge(this.outline(), this.screenOf, at);
    const hover: OutlineHit | null = index === null ? null : { kind: "segment", index };
    if (JSON.stringify(hover) === JSON.stringify(s.hover)) return;
    this.state.setState({ hover });
    this.publish();
  }

  /** While picking an axis: a click on a straight segment makes it the axis and ends picking. */
  private pickClick(at: [number, number]) {
    if (!this.s.make.picking) return;
    const index = pickedEdge(this.outline(), this.screenOf, at);
    if (index !== null) this.setMake({ axis: { kind: "edge", index }, picking: false });
  }

  private intent(): EditIntent | null {
    const s = this.s;
    if (!s.plane || !s.part) return null;
    const made = madeFeature({ points: s.points, segs: s.segs }, s.plane, s.make, s.part);
    if ("problem" in made) {
      this.state.setState({ problem: made.problem, note: null, below: 0 });
      return null;
    }
    this.state.setState({ problem: null, note: made.note, below: made.below });
    const w = this.deps.workbench.store;
    return makeIntent(made.feature, s.part.name, () => w.getState().preview.report ?? w.getState().project?.report);
  }

  private remake() {
    const { workbench } = this.deps;
    const intent = this.intent();
    if (intent) workbench.startLiveEdit(intent);
    else if (workbench.isLiveEditing()) workbench.endLiveEdit(false);
    this.publish();
  }

  /** Make part: keeps the live edit (or applies the intent once) and leaves the tool. */
  makePart() {
    const s = this.s;
    const { workbench } = this.deps;
    if (s.phase !== "make") return;
    const error = workbench.store.getState().preview.error;
    if (error) {
      this.state.setState({ problem: SKETCH_TOOL_TEXTS.buildError(error) });
      return;
    }
    const intent = this.intent();
    if (!intent) return;
    if (workbench.startLiveEdit(intent)) {
      workbench.endLiveEdit(true);
      // A kept live edit does not select by itself.
      const id = s.part?.id;
      if (id && workbench.store.getState().recipe?.features?.some((f) => f.id === id)) workbench.select([id]);
    } else if (!workbench.applyEdit(intent)) return;
    this.state.setState({ make: { ...DEFAULT_MAKE, height: s.make.height, depth: s.make.depth } });
    workbench.setTool("select");
  }

  // ---- editing an existing outline ----------------------------------------------------------------

  /** Edits the outline of an extruded or revolved part point by point; answers the refusal it showed. */
  editOutline(path: string): string | null {
    const { workbench, tools, stage } = this.deps;
    const w = workbench.store.getState();
    const target = w.recipe ? editTarget(w.recipe, path) : { refused: EDIT_TEXTS.notOutline };
    const plane = w.recipe && !("refused" in target) ? editPlane(w.recipe, path) : null;
    const reason = "refused" in target ? target.refused : (editBlocker(w) ?? (plane ? null : EDIT_TEXTS.notOutline));
    if (reason || "refused" in target || !plane) {
      workbench.showNotice(reason ?? EDIT_TEXTS.notOutline);
      return reason;
    }
    if (this.s.phase) this.leave();
    this.state.setState({
      ...initial(this.s.tool, this.s.make),
      phase: "edit",
      plane,
      points: target.outline.points,
      segs: target.outline.segs,
      closed: true,
      edit: { path, kind: target.kind, name: target.name, dirty: false },
    });
    stage.tools.hover(false);
    tools.sketchOn(plane);
    workbench.select([path]);
    workbench.setTool("sketch");
    this.publish();
    return null;
  }

  private outline(): EditableOutline {
    return { points: this.s.points, segs: this.s.segs };
  }

  private readonly screenOf = (p: P2): P2 | null => {
    const plane = this.s.plane;
    return plane ? this.deps.stage.tools.project(toWorld(plane, p)) : null;
  };

  /** A changed outline: checked, and shown through the live edit when it can be made. */
  private editChanged(o: EditableOutline) {
    const s = this.s;
    if (!s.edit) return;
    const check = checkEdited(s.edit.kind, o);
    this.state.setState({
      points: o.points,
      segs: o.segs,
      edit: { ...s.edit, dirty: true },
      problem: check.problem,
      note: check.note,
    });
    if (check.entries && !check.problem) this.deps.workbench.startLiveEdit(editIntent(s.edit, check.entries));
    this.publish();
  }

  /** Done: keeps the edited outline, or says why it cannot be kept. */
  editDone() {
    const s = this.s;
    const { workbench } = this.deps;
    if (s.phase !== "edit" || !s.edit) return;
    if (s.edit.dirty) {
      const check = checkEdited(s.edit.kind, this.outline());
      if (check.problem || !check.entries) {
        workbench.showNotice(check.problem ?? EDIT_TEXTS.cannotMake);
        return;
      }
      const error = workbench.store.getState().preview.error;
      if (error) {
        workbench.showNotice(SKETCH_TOOL_TEXTS.buildError(error));
        return;
      }
      const intent = editIntent(s.edit, check.entries);
      if (workbench.startLiveEdit(intent)) workbench.endLiveEdit(true);
      else if (!workbench.applyEdit(intent)) return;
    }
    workbench.setTool("select");
  }

  /** Cancel: the outline stays as it was. */
  editCancel() {
    if (this.s.phase === "edit") this.deps.workbench.setTool("select");
  }

  private selectHit(hit: OutlineHit | null) {
    this.state.setState({
      selected: hit ? (hit.kind === "middle" ? { kind: "segment", index: hit.index } : hit) : null,
    });
    this.publish();
  }

  private editPress(at: [number, number], e: PointerEvent) {
    const hit = hitOutline(this.outline(), this.screenOf, at);
    if (!hit || hit.kind === "segment") return;
    e.preventDefault();
    this.drag = { hit, from: at, before: this.outline(), moving: false };
    this.selectHit(hit);
  }

  private editMove(at: [number, number], held: boolean) {
    const d = this.drag;
    if (!held || !d) {
      const hover = hitOutline(this.outline(), this.screenOf, at);
      if (JSON.stringify(hover) !== JSON.stringify(this.s.hover)) {
        this.state.setState({ hover });
        this.publish();
      }
      return;
    }
    if (!d.moving && Math.hypot(at[0] - d.from[0], at[1] - d.from[1]) <= 3) return;
    d.moving = true;
    const p = this.planeAt(at[0], at[1]);
    if (!p) return;
    const i = d.hit.index;
    if (d.hit.kind === "point") {
      const next = this.planeAt(at[0] + 1, at[1]);
      const pixel = next ? Math.max(1e-4, len2(sub2(next, p))) : 0.1;
      const others = d.before.points.filter((_, k) => k !== i);
      let q = snapPoint(p, pixel, this.deps.gizmo.getState().grid, this.last?.free ?? false, others, null).p;
      // A profile's points stay on the axis's side: x is the distance from it.
      if (this.s.edit?.kind === "revolve") q = [Math.max(0, q[0]), q[1]];
      this.editChanged(movePoint(d.before, i, q));
    } else {
      const a = d.before.points[i]!;
      const b = d.before.points[(i + 1) % d.before.points.length]!;
      const sa = this.screenOf(a);
      const sb = this.screenOf(b);
      const straight = !!sa && !!sb && toSegment(at, sa, sb) <= 6;
      this.editChanged(setBulge(d.before, i, straight ? 0 : threePointBulge(a, p, b)));
    }
  }

  private editRelease(at: [number, number]) {
    const d = this.drag;
    this.drag = null;
    if (d?.moving) return this.publish();
    this.selectHit(hitOutline(this.outline(), this.screenOf, at));
  }

  /** A double-click on a segment: a new point at the nearest spot on it. */
  private editInsert(at: [number, number]) {
    const hit = hitOutline(this.outline(), this.screenOf, at);
    const p = this.planeAt(at[0], at[1]);
    if (!hit || hit.kind === "point" || !p) return;
    const o = this.outline();
    this.editChanged(insertPoint(o, hit.index, nearestOnSegment(o, hit.index, p).p));
    this.selectHit({ kind: "point", index: hit.index + 1 });
  }

  /** The selected point's coordinate typed on the card (x or y on the plane). */
  setPointValue(axis: 0 | 1, value: number) {
    const sel = this.s.selected;
    if (sel?.kind !== "point" || !Number.isFinite(value)) return;
    const p = [...this.s.points[sel.index]!] as P2;
    p[axis] = axis === 0 && this.s.edit?.kind === "revolve" ? Math.max(0, value) : value;
    this.editChanged(movePoint(this.outline(), sel.index, p));
  }

  /** Delete point: refused when fewer than 3 drawn-out points would remain. */
  deleteSelected(): string | null {
    const sel = this.s.selected;
    if (sel?.kind !== "point") return null;
    const next = deletePoint(this.outline(), sel.index);
    if (next.points.length < 2 || flattenOutline(next).length < 3) {
      this.deps.workbench.showNotice(EDIT_TEXTS.fewPoints);
      return EDIT_TEXTS.fewPoints;
    }
    this.state.setState({ selected: null, hover: null });
    this.editChanged(next);
    return null;
  }

  /** Straight or arc for the selected segment. */
  toggleSegment() {
    const sel = this.s.selected;
    if (sel?.kind !== "segment") return;
    const o = this.outline();
    this.editChanged(setBulge(o, sel.index, toggledBulge(o, sel.index)));
  }

  /** Add a point in the middle of the selected segment. */
  addPointToSegment() {
    const sel = this.s.selected;
    if (sel?.kind !== "segment") return;
    const o = this.outline();
    const i = sel.index;
    const mid = segmentMiddle(o.points[i]!, o.points[(i + 1) % o.points.length]!, o.segs[i]!.bulge);
    this.editChanged(insertPoint(o, i, mid));
    this.selectHit({ kind: "point", index: i + 1 });
  }

  /** Escape while editing: a drag goes back, else the selection goes, else the edit. */
  private editEscape() {
    const d = this.drag;
    if (d) {
      this.drag = null;
      if (d.moving) this.editChanged(d.before);
      return;
    }
    if (this.s.selected) return this.selectHit(null);
    this.editCancel();
  }

  // ---- keys ---------------------------------------------------------------------------------------

  private keyDown(e: KeyboardEvent) {
    if (!this.active() || e.defaultPrevented) return;
    const s = this.s;
    const take = () => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    // The design's own undo never runs inside the sketch.
    if ((e.ctrlKey || e.metaKey) && (e.key === "z" || e.key === "Z" || e.key === "y" || e.key === "Y")) {
      take();
      if (s.phase === "draw" && (e.key === "z" || e.key === "Z") && !e.shiftKey) this.undoPoint();
      return;
    }
    if (inField(e.target) || document.querySelector("dialog[open]")) return;
    if (s.typing) {
      if (this.typingKey(e)) take();
      return;
    }
    if (s.phase === "edit") {
      if (this.editKey(e)) take();
      return;
    }
    if (e.key === "Escape") {
      take();
      if (s.phase === "make") this.back();
      else if (s.arcEnd || s.corner) this.state.setState({ arcEnd: null, corner: null });
      else if (s.points.length) this.state.setState({ points: [], segs: [] });
      else this.deps.workbench.setTool("select");
      this.publish();
      return;
    }
    if (e.key === "Enter") {
      take();
      if (s.phase === "make") this.makePart();
      else this.finish();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (s.phase !== "draw") return;
    if (e.key === "Backspace" || e.key === "Delete") {
      take();
      this.undoPoint();
      return;
    }
    if (/^[0-9.]$/.test(e.key)) {
      const fields = fieldsOf(s);
      if (!fields.length) return;
      take();
      const aim = s.cursor?.p ?? s.points[s.points.length - 1] ?? s.corner ?? [0, 0];
      this.state.setState({ typing: { field: 0, text: e.key, values: fields.map(() => null), aim } });
      this.showTyped();
      return;
    }
    const tool = !e.shiftKey ? TOOL_KEYS[e.key] : undefined;
    if (tool) {
      take();
      this.chooseTool(tool);
    }
  }

  /** A key while editing an outline; answers whether it was taken. */
  private editKey(e: KeyboardEvent): boolean {
    if (e.key === "Escape") this.editEscape();
    else if (e.key === "Enter") this.editDone();
    else if (e.ctrlKey || e.altKey || e.metaKey) return false;
    else if (e.key === "Backspace" || e.key === "Delete") this.deleteSelected();
    else if ((e.key === "a" || e.key === "A") && !e.shiftKey && this.s.selected?.kind === "segment")
      this.toggleSegment();
    else return false;
    return true;
  }

  /** A key while typing; answers whether it was taken. */
  private typingKey(e: KeyboardEvent): boolean {
    const t = this.s.typing!;
    const fields = fieldsOf(this.s);
    if (e.key === "Escape") {
      this.state.setState({ typing: null });
      this.moveCursor();
      this.publish();
      return true;
    }
    if (e.key === "Enter") {
      const p = typedPoint(this.s, t);
      if (p) {
        this.state.setState({ typing: null });
        this.place(p);
      }
      return true;
    }
    if (e.key === "Tab") {
      const values = [...t.values];
      values[t.field] = parseLength(t.text);
      const field = (t.field + (e.shiftKey ? fields.length - 1 : 1)) % fields.length;
      const text = values[field] === null || values[field] === undefined ? "" : String(values[field]);
      this.state.setState({ typing: { ...t, field, text, values } });
      this.showTyped();
      return true;
    }
    if (e.key === "Backspace") {
      this.state.setState({ typing: { ...t, text: t.text.slice(0, -1) } });
      this.showTyped();
      return true;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return false;
    if (/^[0-9.+\-*/() ]$/.test(e.key)) {
      this.state.setState({ typing: { ...t, text: t.text + e.key } });
      this.showTyped();
      return true;
    }
    return false;
  }

  /** Typing from the box: its text for the current field. */
  typeText(text: string) {
    const t = this.s.typing;
    if (!t) return;
    this.state.setState({ typing: { ...t, text } });
    this.showTyped();
  }

  private showTyped() {
    const s = this.s;
    const p = s.typing ? typedPoint(s, s.typing) : null;
    if (p) this.state.setState({ cursor: { p, kind: "free", guides: [] } });
    this.publish();
  }

  // ---- marks and labels -----------------------------------------------------------------------------

  /** The outline so far, the rubber band and the points, sent to the marks layer when they changed. */
  private publish() {
    const s = this.s;
    const plane = s.plane;
    if (!plane || !s.phase) return;
    const w = (p: P2) => toWorld(plane, p);
    const lines: MarkLine[] = [];
    const dots: MarkDot[] = [];
    const outline: EditableOutline = { points: s.points, segs: s.segs };
    const drawn = s.points.length ? flattenOutline(outline) : [];
    const count = s.closed ? drawn.length : Math.max(0, drawn.length - 1);
    for (let i = 0; i < count; i++)
      lines.push({ from: w(drawn[i]!), to: w(drawn[(i + 1) % drawn.length]!), color: BLUE, width: 2.2 });
    const fills = [];
    if (s.closed && drawn.length >= 3)
      fills.push({ points: drawn.map(w), triangles: triangulate(drawn), color: BLUE, opacity: 0.13 });
    const cursor = s.cursor?.p ?? null;
    const last = s.points[s.points.length - 1];
    if (s.phase === "draw" && cursor) {
      const band = (a: P2, b: P2) => lines.push({ from: w(a), to: w(b), color: BLUE, width: 1.8, dashed: true });
      if (s.corner && s.tool === "rectangle") {
        const c = s.corner;
        const q: P2[] = [c, [cursor[0], c[1]], cursor, [c[0], cursor[1]]];
        q.forEach((p, i) => band(p, q[(i + 1) % 4]!));
      } else if (s.corner && s.tool === "circle") {
        const r = len2(sub2(cursor, s.corner));
        const circle = flattenOutline({
          points: [
            [s.corner[0] - r, s.corner[1]],
            [s.corner[0] + r, s.corner[1]],
          ],
          segs: [{ bulge: 1 }, { bulge: 1 }],
        });
        circle.forEach((p, i) => band(p, circle[(i + 1) % circle.length]!));
        lines.push({ from: w(s.corner), to: w(cursor), color: GREY, width: 1.2, dashed: true });
      } else if (last && s.tool === "arc" && s.arcEnd) {
        const arc = flattenOutline({
          points: [last, s.arcEnd.at],
          segs: [{ bulge: threePointBulge(last, cursor, s.arcEnd.at) }, { bulge: 0 }],
        });
        for (let i = 0; i + 1 < arc.length && !same2(arc[i]!, s.arcEnd.at); i++) band(arc[i]!, arc[i + 1]!);
      } else if (last) band(last, cursor);
      for (const [a, b] of s.cursor?.guides ?? [])
        lines.push({ from: w(a), to: w(b), color: GREY, width: 1.2, dashed: true });
      const closing = s.cursor?.kind === "point" && s.cursor.index === 0 && s.points.length >= 2;
      if (closing) dots.push({ at: w(s.points[0]!), color: "#16A34A", size: 14 });
      dots.push({ at: w(cursor), color: s.typing ? ORANGE : BLUE, size: s.typing ? 7 : 6 });
    }
    if (s.phase === "edit") this.editMarks(lines, dots);
    if (s.phase === "make") this.makeMarks(lines);
    s.points.forEach((p, i) => {
      const sel = s.selected?.kind === "point" && s.selected.index === i;
      const hover = s.hover?.kind === "point" && s.hover.index === i;
      dots.push(
        sel ? { at: w(p), color: ORANGE, size: 12 } : { at: w(p), color: BLUE, size: hover ? 12 : 9, ring: true },
      );
    });
    if (s.arcEnd) dots.push({ at: w(s.arcEnd.at), color: BLUE, size: 9, ring: true });
    if (s.corner) dots.push({ at: w(s.corner), color: BLUE, size: 8 });
    const set: MarkSet = { lines, dots, fills };
    const key = JSON.stringify(set);
    if (key !== this.marksKey) {
      this.marksKey = key;
      this.deps.stage.tools.marks("sketch", set);
    }
    this.publishLabels();
  }

  /** A revolve's axis, its picked segment and the candidate while picking. */
  private makeMarks(lines: MarkLine[]) {
    const s = this.s;
    if (s.make.kind !== "revolve" || !s.plane) return;
    const plane = s.plane;
    const w = (p: P2) => toWorld(plane, p);
    const o = this.outline();
    const lit = new Set<number>();
    if (s.make.axis.kind === "edge" && o.segs[s.make.axis.index]?.bulge === 0) lit.add(s.make.axis.index);
    if (s.make.picking && s.hover?.kind === "segment") lit.add(s.hover.index);
    for (const i of lit)
      lines.push({ from: w(o.points[i]!), to: w(o.points[(i + 1) % o.points.length]!), color: ORANGE, width: 3.4 });
    const [a, b] = axisLine(o, s.make.axis);
    lines.push({ from: w(a), to: w(b), color: ORANGE, width: 1.8, dashed: true });
  }

  /** The editor's segment middles, its lit segments and a profile's axis. */
  private editMarks(lines: MarkLine[], dots: MarkDot[]) {
    const s = this.s;
    const plane = s.plane!;
    const w = (p: P2) => toWorld(plane, p);
    const n = s.points.length;
    const lit = (i: number) =>
      (s.selected?.kind === "segment" && s.selected.index === i) ||
      ((s.hover?.kind === "segment" || s.hover?.kind === "middle") && s.hover.index === i);
    s.segs.forEach((g, i) => {
      const a = s.points[i]!;
      const b = s.points[(i + 1) % n]!;
      if (lit(i)) {
        const drawn = flattenOutline({ points: [a, b], segs: [g, { bulge: 0 }] });
        for (let k = 0; k + 1 < drawn.length && !same2(drawn[k]!, b); k++)
          lines.push({ from: w(drawn[k]!), to: w(drawn[k + 1]!), color: ORANGE, width: 3.4 });
      }
      const hover = s.hover?.kind === "middle" && s.hover.index === i;
      dots.push({
        at: w(segmentMiddle(a, b, g.bulge)),
        color: hover ? ORANGE : "#6B9CF0",
        size: hover ? 9 : 6,
        ring: true,
      });
    });
    if (s.edit?.kind === "revolve" && n) {
      const ys = flattenOutline(this.outline()).map((p) => p[1]);
      lines.push({
        from: w([0, Math.min(...ys) - 6]),
        to: w([0, Math.max(...ys) + 6]),
        color: ORANGE,
        width: 1.6,
        dashed: true,
      });
    }
  }

  private onFrame() {
    if (this.s.phase) this.publishLabels();
  }

  /** The segment's length and direction while drawing, and the outline's screen box for the card. */
  private publishLabels() {
    const s = this.s;
    const plane = s.plane;
    if (!plane) return;
    const project = (p: P2) => this.deps.stage.tools.project(toWorld(plane, p));
    const labels: SketchLabel[] = [];
    const cursor = s.cursor?.p;
    const from = s.corner ?? s.points[s.points.length - 1];
    if (s.phase === "draw" && cursor && from && !s.arcEnd) {
      const mid = project([(from[0] + cursor[0]) / 2, (from[1] + cursor[1]) / 2]);
      const v = sub2(cursor, from);
      if (mid && len2(v) > 1e-9) {
        if (s.tool === "rectangle") {
          labels.push({
            id: "width",
            x: mid[0],
            y: mid[1] + 16,
            text: `${round(Math.abs(v[0]), 2)} × ${round(Math.abs(v[1]), 2)} mm`,
          });
        } else if (s.tool === "circle") {
          labels.push({ id: "radius", x: mid[0], y: mid[1] - 16, text: `R ${round(len2(v), 2)} mm` });
        } else {
          labels.push({ id: "length", x: mid[0] + 16, y: mid[1] - 16, text: `${round(len2(v), 2)} mm` });
          const start = project(from);
          const angle = ((((Math.atan2(v[1], v[0]) * 180) / Math.PI) % 360) + 360) % 360;
          if (start) labels.push({ id: "angle", x: start[0] + 24, y: start[1] + 18, text: `${round(angle, 1)}°` });
        }
      }
    }
    const dragged = this.drag?.moving && this.drag.hit.kind === "point" ? s.points[this.drag.hit.index] : undefined;
    const at = dragged ? project(dragged) : null;
    if (dragged && at)
      labels.push({
        id: "point",
        x: at[0] + 14,
        y: at[1] - 22,
        text: `${round(dragged[0], 2)}, ${round(dragged[1], 2)}`,
      });
    let anchor: SketchState["anchor"] = null;
    if (s.points.length) {
      const pts = flattenOutline({
        points: s.points,
        segs: s.segs.length === s.points.length ? s.segs : [...s.segs, { bulge: 0 }],
      })
        .map(project)
        .filter((p): p is [number, number] => p !== null);
      if (pts.length)
        anchor = {
          left: Math.min(...pts.map((p) => p[0])),
          right: Math.max(...pts.map((p) => p[0])),
          top: Math.min(...pts.map((p) => p[1])),
          bottom: Math.max(...pts.map((p) => p[1])),
        };
    }
    const same = JSON.stringify([labels, anchor]) === JSON.stringify([s.labels, s.anchor]);
    if (!same) this.state.setState({ labels, anchor });
  }
}
