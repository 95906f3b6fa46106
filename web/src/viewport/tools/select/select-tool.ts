// The select tool in the viewport: clicks and rubber bands select parts, the gizmo's handles and
// the parts' bodies drag them (with snapping, typed values and the binding question), arrow keys
// nudge them, and the size labels follow the selection. Every change is an edit intent through
// the pipeline: a live edit while the drag runs and one commit at its end.
import { listenInto } from "../listen";
import type { Workbench } from "../../../workbench/pipeline";
import { resultOf, type EditIntent } from "../../../workbench/pipeline";
import type { Recipe } from "../../../recipe/types";
import { featureName, findFeature, listFeatures } from "../../../recipe/tree";
import { partsLabel } from "../../../workbench/tree-intents";
import {
  applyPoint,
  inverse4,
  lengthText,
  parseLength,
  TRANSFORM_TEXTS,
  moveParts,
  parentFrame,
  placementOf,
  roundTo,
  rotateParts,
  scaleParts,
  snapSize,
  solveDimensions,
  type Binding,
  type Policy,
  type Vec3,
} from "../../../recipe/transform";
import { dimensionValues } from "../../../recipe/check";
import { snapMove, type Box } from "../../../recipe/snap";
import type { ViewportStage } from "../../stage/stage";
import type { PickHit } from "../../stage/picking";
import { boxCorners, upAxis, type Handle } from "./gizmo";
import {
  bottomCentre,
  gizmoBox,
  gizmoSpecOf,
  movedFrame,
  partFrame,
  selectionFrame,
  type SelectionFrame,
} from "./selection-frame";
import {
  AXIS_LETTERS,
  along,
  alongToWorld,
  angleText,
  GAP_COLOURS,
  GAP_TEXTS,
  gapLines,
  placeGapLabel,
  type GapMark,
  bindingQuestion,
  bodyPlane,
  dominantAxis,
  labelPush,
  liftReadout,
  moveReadout,
  nudgeMove,
  rayLine,
  rayPlane,
  ringAngle,
  snapAngle,
  snapText,
  spreadLabels,
  typeKey,
  typedLength,
  typedMoveReadout,
  typingReadout,
  wrapDegrees,
  type Ray,
} from "./drag";
import { placeElements, sameLabels, type GizmoStore, type ToolLabel } from "../../../workbench/viewport/gizmo-state";
import { workplaneOf, type ToolsStore } from "../../../workbench/viewport/tools-state";
import { frameMatrix, type Frame } from "../../../model/frame";
import { fromRuler, inRuler, nearSide, rulerBox, rulerValue, type Ruler } from "../ruler/ruler";
import { hexColour } from "../../stage/palette";
import { fitBox } from "../framing";
import { cameraKeysOff } from "../keys";
import { CLICK_MS, CLICK_PIXELS, RIGHT_CLICK_MS } from "../../../controls/gesture";

export const NUDGE_MS = 450;
/** The marks key of a drag's gap lines. */
export const GAP_MARKS = "gizmo-gaps";

export const SELECT_TEXTS = {
  locked: (names: string[]) =>
    names.length > 1
      ? `${names.map((n) => `“${n}”`).join(", ")} are locked. Unlock them in the Parts list to move them.`
      : `“${names[0]}” is locked. Unlock it in the Parts list to move it.`,
  holesOn: "Every hole shows as a faint ghost.",
  holesOff: "Holes show when selected or pointed at, and when they cut nothing.",
  move: (parts: string) => `Move ${parts}`,
  lift: (parts: string, h: string) => `Lift ${parts} to ${h} mm`,
  rotate: (parts: string, a: string) => `Rotate ${parts} ${a}°`,
  resize: (parts: string, s: string[]) => `Resize ${parts} to ${s.join(" × ")} mm`,
  sizeTitle: (several: boolean, axis: string, size: string, editable: boolean) =>
    `${several ? "Selection" : "Size"} along ${several ? "" : "its "}${axis}: ${size} mm${editable ? ". Click to type a size" : ""}`,
  heightTitle: (h: string, editable: boolean, workplane = false) =>
    `Height above the ${workplane ? "workplane" : "bed"}: ${h} mm${editable ? ". Click to type a height" : ""}`,
  lockedHover: (name: string) => `“${name}” is locked: it can’t be moved or resized. Unlock it in the Parts list.`,
  rulerLocked: (names: string[]) =>
    `${names.map((n) => `“${n}”`).join(", ")} ${names.length > 1 ? "are" : "is"} locked.`,
  lockedLabel: "🔒 Locked",
  lockedTitle: (names: string[]) =>
    `${names.map((n) => `“${n}”`).join(", ")} ${names.length > 1 ? "are" : "is"} locked: unlock in the Parts list to move or resize.`,
} as const;

/** Switches the faint ghosts of every hole, and says which way. */
export function toggleHoles(gizmo: GizmoStore, workbench: Workbench) {
  const on = !gizmo.getState().holes;
  gizmo.setHoles(on);
  workbench.showNotice(on ? SELECT_TEXTS.holesOn : SELECT_TEXTS.holesOff, "ok");
}

type Kind = "body" | "plane" | "move" | "lift" | "rotate" | "scale";

interface Press {
  x: number;
  y: number;
  time: number;
  handle: Handle | null;
  hit: ReturnType<ViewportStage["tools"]["pickLocal"]>;
  shift: boolean;
  ctrl: boolean;
  pointer: number;
}

interface Drag {
  kind: Kind;
  handle: Handle | null;
  frame: SelectionFrame;
  recipe: Recipe;
  start: Vec3;
  /** The constraint: a plane (normal) or a line (dir) through `through`. */
  through: Vec3;
  normal: Vec3 | null;
  dir: Vec3 | null;
  vertical: boolean;
  others: Box[];
  othersNames: string[];
  typed: string;
  moved: boolean;
  intent: EditIntent | null;
  makeIntent: ((policy: Policy) => EditIntent) | null;
  bound: Binding[];
  readout: string;
  snap: string | null;
  /** The gaps beside the moved parts, in the world. */
  gaps: GapMark[];
  /** The gap marks' colours, read from the page's theme when the drag starts. */
  gapColours: { equal: string; other: string };
  x: number;
  y: number;
  mods: { shift: boolean; alt: boolean; ctrl: boolean };
  liveStarted: boolean;
  /** The intent last given to the live edit. */
  live: EditIntent | null;
  frameRequest: number;
  /** Rotation: the accumulated and last pointer angles. */
  total: number;
  last: number;
  /** Scale: the offset from the pointer's hit to the handle. */
  offset: Vec3;
  /** The current delta or factors shown by the gizmo. */
  shown: { delta?: Vec3; angle?: number; box?: Box };
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const mul = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const cornersOf = (b: Box): Vec3[] =>
  [0, 1, 2, 3, 4, 5, 6, 7].map((k) => [0, 1, 2].map((i) => ((k >> i) & 1 ? b.max[i]! : b.min[i]!)) as Vec3);

/** A hit feature's path at the focused level: inside the focused group one level below it, else the top level. */
export function levelPath(feature: string, focus: string | null): { path: string; outside: boolean } {
  if (focus && feature.startsWith(`${focus}/`)) {
    const rest = feature.slice(focus.length + 1).split("/")[0]!;
    return { path: `${focus}/${rest}`, outside: false };
  }
  return { path: feature.split("/")[0]!, outside: focus !== null };
}

function inField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.closest) return false;
  if (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName)) return true;
  return !!el.closest('[role="tree"],[role="menu"],[role="listbox"],[role="slider"],[role="toolbar"],dialog');
}

export interface SelectToolDeps {
  stage: ViewportStage;
  workbench: Workbench;
  gizmo: GizmoStore;
  tools: ToolsStore;
}

export class SelectTool {
  private readonly stage: ViewportStage;
  private readonly workbench: Workbench;
  private readonly gizmo: GizmoStore;
  private readonly tools: ToolsStore;
  private frame: SelectionFrame | null = null;
  private press: Press | null = null;
  private drag: Drag | null = null;
  private band: { x0: number; y0: number; x1: number; y1: number; add: boolean } | null = null;
  private nudge: { delta: Vec3; timer: number; paths: string[] } | null = null;
  private hintTimer = 0;
  private readonly cleanups: (() => void)[] = [];
  private frameKey = "";
  private litKey = "";

  constructor({ stage, workbench, gizmo, tools }: SelectToolDeps) {
    this.stage = stage;
    this.workbench = workbench;
    this.gizmo = gizmo;
    this.tools = tools;
    const canvas = stage.canvas;
    const on = listenInto(this.cleanups);
    on(canvas, "pointerdown", (e) => this.pointerDown(e));
    on(canvas, "pointermove", (e) => this.pointerMove(e));
    on(canvas, "pointerup", (e) => this.pointerUp(e));
    on(canvas, "pointercancel", () => this.cancel());
    on(canvas, "dblclick", (e) => this.doubleClick(e));
    on(canvas, "contextmenu", (e) => e.preventDefault());
    on(window, "blur", () => this.cancel());
    on(window, "keydown", (e) => this.keyDown(e), true);
    on(window, "keyup", (e) => this.modifierChange(e), true);
    let projectId: string | null = workbench.store.getState().project?.id ?? null;
    this.cleanups.push(
      workbench.store.subscribe((s, before) => {
        if ((s.project?.id ?? null) !== projectId) {
          projectId = s.project?.id ?? null;
          this.cancel();
          this.commitNudge();
        }
        if (s.tool !== before.tool && s.tool !== "select") this.cancel();
        else if (this.drag && !this.ownEdit && s.recipe !== before.recipe && this.editedElsewhere(this.drag))
          this.cancel();
        this.refreshFrame();
      }),
      stage.tools.onFrame(() => this.placeLabels()),
      stage.onHover((hit) => this.hoverLocked(hit)),
      tools.subscribe((t, before) => {
        const id = workbench.store.getState().project?.id;
        if (t.mode !== before.mode || workplaneOf(t, id) !== workplaneOf(before, id)) {
          this.cancel();
          this.commitNudge();
          this.frameKey = "";
          this.refreshFrame();
        }
        if (t.rulers !== before.rulers) this.placeLabels();
      }),
    );
    this.refreshFrame();
  }

  dispose() {
    this.cancel();
    this.commitNudge();
    clearTimeout(this.hintTimer);
    for (const c of this.cleanups) c();
    this.stage.tools.gizmo(null);
  }

  // ---- state ------------------------------------------------------------------------------------

  private editing(): boolean {
    const s = this.workbench.store.getState();
    const mode = this.tools.getState().mode;
    return (
      s.tool === "select" &&
      this.gizmo.getState().suspended === null &&
      mode !== "workplane" &&
      mode !== "ruler" &&
      mode !== "measure" &&
      !!s.recipe &&
      !!s.project?.revision &&
      s.draft === null
    );
  }

  /** The gizmo offers handles: editing, and neither aligning nor mirroring. */
  private handlesOn(): boolean {
    const mode = this.tools.getState().mode;
    return this.editing() && mode !== "align" && mode !== "mirror";
  }

  private worldBounds = (path: string, into?: readonly number[]): Box | null =>
    this.stage.tools.featureBounds(path, into);

  /** The open design's workplane, or null on the bed. */
  private workplane(): Frame | null {
    return workplaneOf(this.tools.getState(), this.workbench.store.getState().project?.id);
  }

  /** Set while this tool changes the live edit itself, so that only other changes cancel a drag. */
  private ownEdit = false;

  private live(intent: EditIntent): boolean {
    this.ownEdit = true;
    try {
      return this.workbench.startLiveEdit(intent);
    } finally {
      this.ownEdit = false;
    }
  }

  private endLive(commit: boolean) {
    this.ownEdit = true;
    try {
      this.workbench.endLiveEdit(commit);
    } finally {
      this.ownEdit = false;
    }
  }

  /** Whether the design changed under a running drag by something else than its own live edit. */
  private editedElsewhere(drag: Drag): boolean {
    const now = this.workbench.store.getState().recipe;
    let expected = drag.recipe;
    if (drag.live && this.workbench.isLiveEditing()) {
      try {
        expected = resultOf(drag.live.apply(drag.recipe))?.recipe ?? drag.recipe;
      } catch {
        return true;
      }
    }
    return JSON.stringify(now) !== JSON.stringify(expected);
  }

  /** The selection's frame and gizmo, made again when the selection, recipe, focus, tool or shown model changed. */
  refreshFrame() {
    if (this.drag) return;
    const s = this.workbench.store.getState();
    const key = this.keyNow();
    const recipeChanged = this.lastRecipe !== s.recipe;
    this.lastRecipe = s.recipe;
    if (key === this.frameKey && !recipeChanged) return;
    this.frameKey = key;
    this.frame =
      s.recipe && s.selection.length ? selectionFrame(s.recipe, s.selection, this.worldBounds, this.workplane()) : null;
    this.stage.tools.gizmo(this.frame ? gizmoSpecOf(this.frame, this.handlesOn()) : null);
    this.stage.tools.arrowKeys(this.frame === null);
    const lit = JSON.stringify([s.selection, s.shown?.key ?? null]);
    if (lit !== this.litKey) {
      this.litKey = lit;
      this.stage.highlight(
        s.selection.map((p) => ({ feature: p })),
        "selected",
      );
    }
    this.placeLabels();
  }
  private lastRecipe: Recipe | null = null;

  private local(e: { clientX: number; clientY: number }): [number, number] {
    return this.stage.tools.local(e.clientX, e.clientY);
  }

  private ray(x: number, y: number): Ray {
    return this.stage.tools.ray(x, y);
  }

  /** A status line at a point of the view for a while. */
  hint(text: string, x: number, y: number, ms: number) {
    clearTimeout(this.hintTimer);
    this.gizmo.setHint({ text, x, y });
    this.hintTimer = window.setTimeout(() => this.gizmo.setHint(null), ms);
  }

  // ---- pointer ----------------------------------------------------------------------------------

  private pointerDown(e: PointerEvent) {
    if (this.gizmo.getState().question) {
      this.gizmo.getState().question!.cancel();
      return;
    }
    this.commitNudge();
    if (e.button === 2) {
      const [x, y] = this.local(e);
      this.press = {
        x,
        y,
        time: performance.now(),
        handle: null,
        hit: null,
        shift: false,
        ctrl: false,
        pointer: e.pointerId,
      };
      return;
    }
    if (e.button !== 0 || e.pointerType === "touch" || this.drag) return;
    const [x, y] = this.local(e);
    const modified = e.ctrlKey || e.metaKey;
    const handle = !modified && this.handlesOn() && this.frame ? this.stage.tools.handleAt(x, y) : null;
    const hit = this.pickAt(x, y);
    this.press = {
      x,
      y,
      time: performance.now(),
      handle,
      hit,
      shift: e.shiftKey,
      ctrl: modified,
      pointer: e.pointerId,
    };
    if (handle && !hit) this.stage.canvas.setPointerCapture?.(e.pointerId);
  }

  private pointerMove(e: PointerEvent) {
    const [x, y] = this.local(e);
    if (this.drag) {
      this.drag.x = x;
      this.drag.y = y;
      this.drag.mods = { shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey || e.metaKey };
      this.step();
      return;
    }
    if (this.band) {
      this.band.x1 = x;
      this.band.y1 = y;
      this.publishBand();
      return;
    }
    const press = this.press;
    if (press && e.buttons & 1 && !press.ctrl) {
      const far = Math.hypot(x - press.x, y - press.y);
      if (far > (press.handle ? 3 : CLICK_PIXELS)) this.beginDrag(press, x, y);
      return;
    }
    if (e.buttons === 0 && this.frame && this.handlesOn()) {
      const handle = this.stage.tools.handleAt(x, y);
      this.stage.tools.hoverHandle(handle);
      this.stage.canvas.style.cursor = !handle
        ? ""
        : handle.kind === "rotate"
          ? "grab"
          : handle.kind === "scale"
            ? "nwse-resize"
            : "move";
    }
  }

  private pointerUp(e: PointerEvent) {
    const [x, y] = this.local(e);
    const press = this.press;
    this.press = null;
    if (this.drag) {
      this.endDrag();
      return;
    }
    if (this.band) {
      this.finishBand();
      return;
    }
    if (!press) return;
    const quick = Math.hypot(x - press.x, y - press.y) <= CLICK_PIXELS;
    if (e.button === 2) {
      if (quick && performance.now() - press.time <= RIGHT_CLICK_MS) this.contextMenu(x, y);
      return;
    }
    if (e.button === 0 && quick && performance.now() - press.time <= CLICK_MS) this.click(press, e);
  }

  /** The workplane, ruler and measure modes take the view's clicks for themselves. */
  private clicksTaken(): boolean {
    const mode = this.tools.getState().mode;
    return mode === "workplane" || mode === "ruler" || mode === "measure";
  }

  private click(press: Press, e: PointerEvent) {
    const s = this.workbench.store.getState();
    if (s.tool !== "select" || !s.recipe || this.clicksTaken()) return;
    const toggle = e.shiftKey || e.ctrlKey || e.metaKey;
    const feature = press.hit?.feature ?? null;
    if (!feature) {
      if (!toggle) this.workbench.select([]);
      return;
    }
    const { path, outside } = levelPath(feature, s.focus);
    if (outside) this.workbench.setFocus(null);
    const at = outside ? levelPath(feature, null).path : path;
    const entry = findFeature(s.recipe, at);
    if (!entry) return;
    const hit = press.hit!;
    if (!toggle && !e.altKey && !hit.cut) {
      const v = (p: readonly number[]) => [p[0]!, p[1]!, p[2]!] as [number, number, number];
      this.workbench.setClicked({ path: at, feature, point: v(hit.point), normal: v(hit.normal), entry });
    }
    this.workbench.select([at], toggle ? "toggle" : "replace");
  }

  private doubleClick(e: MouseEvent) {
    if (e.shiftKey || e.ctrlKey || this.clicksTaken()) return;
    const s = this.workbench.store.getState();
    if (s.tool !== "select" || !s.recipe) return;
    const [x, y] = this.local(e);
    const feature = this.pickAt(x, y)?.feature;
    if (!feature) return;
    const { path } = levelPath(feature, s.focus);
    if (findFeature(s.recipe, path)?.shape?.kind !== "group") return;
    this.workbench.setFocus(path);
    this.workbench.select([levelPath(feature, path).path]);
  }

  /** Pointing at a locked part says so, once each time the pointer comes onto it. */
  private hoverLocked(hit: ReturnType<ViewportStage["tools"]["pickLocal"]>) {
    const s = this.workbench.store.getState();
    const path = hit?.feature && s.recipe && this.editing() ? levelPath(hit.feature, s.focus).path : null;
    const feature = path ? findFeature(s.recipe!, path) : undefined;
    const locked = feature?.locked === true ? path : null;
    if (locked === this.lockedHover) return;
    this.lockedHover = locked;
    if (!locked || !feature || this.drag) return;
    const at = this.stage.tools.project(hit!.point);
    if (at) this.hint(SELECT_TEXTS.lockedHover(featureName(feature)), at[0], at[1], 4000);
  }
  private lockedHover: string | null = null;

  /** Picks the model or a nearer hole's ghost, lent by the view. */
  ghostPick: ((x: number, y: number) => PickHit | null) | null = null;

  private pickAt(x: number, y: number): PickHit | null {
    return this.ghostPick ? this.ghostPick(x, y) : this.stage.tools.pickLocal(x, y);
  }

  private contextMenu(x: number, y: number) {
    const s = this.workbench.store.getState();
    const feature = this.pickAt(x, y)?.feature ?? null;
    const path = feature && s.recipe ? levelPath(feature, s.focus).path : null;
    if (path && !s.selection.includes(path)) this.workbench.select([path]);
    this.gizmo.openMenu({ path, x, y });
  }

  private publishBand() {
    const b = this.band!;
    this.gizmo.setRect({
      x: Math.min(b.x0, b.x1),
      y: Math.min(b.y0, b.y1),
      width: Math.abs(b.x1 - b.x0),
      height: Math.abs(b.y1 - b.y0),
    });
  }

  private finishBand() {
    const rect = this.gizmo.getState().rect;
    const add = this.band!.add;
    this.band = null;
    this.gizmo.setRect(null);
    const s = this.workbench.store.getState();
    if (!rect || !s.recipe) return;
    const recipe = s.recipe;
    const picked: string[] = [];
    for (const l of listFeatures(recipe)) {
      if (l.parent !== s.focus || l.feature.hidden) continue;
      const one = partFrame(recipe, l.path, this.worldBounds);
      if (!one) continue;
      const pts = boxCorners(gizmoBox(one)).map((c) => this.stage.tools.project(c));
      if (pts.some((p) => !p)) continue;
      const xs = pts.map((p) => p![0]);
      const ys = pts.map((p) => p![1]);
      const overlap =
        Math.max(...xs) >= rect.x &&
        Math.min(...xs) <= rect.x + rect.width &&
        Math.max(...ys) >= rect.y &&
        Math.min(...ys) <= rect.y + rect.height;
      if (overlap) picked.push(l.path);
    }
    this.workbench.select(picked, add ? "add" : "replace");
  }

  // ---- drags ------------------------------------------------------------------------------------

  private beginDrag(press: Press, x: number, y: number) {
    const s = this.workbench.store.getState();
    if (!this.editing() || !s.recipe) {
      this.press = null;
      return;
    }
    let frame = this.frame;
    let kind: Kind;
    if (press.handle) {
      kind = press.handle.kind === "scale" ? "scale" : press.handle.kind;
    } else if (press.hit?.feature) {
      const { path, outside } = levelPath(press.hit.feature, s.focus);
      const at = outside ? levelPath(press.hit.feature, null).path : path;
      if (!findFeature(s.recipe, at)) return;
      if (!s.selection.includes(at)) {
        if (outside) this.workbench.setFocus(null);
        this.workbench.select([at], press.shift || press.ctrl ? "add" : "replace");
        this.refreshFrame();
      }
      frame = this.frame;
      kind = "body";
    } else {
      this.band = { x0: press.x, y0: press.y, x1: x, y1: y, add: press.shift };
      this.press = null;
      this.publishBand();
      return;
    }
    this.press = null;
    if (!frame) return;
    if (frame.locked.length) {
      this.hint(SELECT_TEXTS.locked(frame.locked), x, y, 2600);
      return;
    }
    const recipe = this.workbench.store.getState().recipe!;
    const ray = this.ray(press.x, press.y);
    const cam = this.stage.tools.camera();
    const pivot = frame.pivot;
    const drag: Drag = {
      kind,
      handle: press.handle,
      frame,
      recipe,
      start: pivot,
      through: pivot,
      normal: null,
      dir: null,
      vertical: false,
      others: [],
      othersNames: [],
      typed: "",
      moved: false,
      intent: null,
      makeIntent: null,
      bound: [],
      readout: "",
      snap: null,
      gaps: [],
      gapColours: this.gapColours(),
      x,
      y,
      mods: { shift: press.shift, alt: false, ctrl: press.ctrl },
      liveStarted: false,
      live: null,
      frameRequest: 0,
      total: 0,
      last: 0,
      offset: [0, 0, 0],
      shown: {},
    };
    const h = press.handle;
    if (kind === "body") {
      const plane = bodyPlane(cam.direction, frame.plane.z, press.hit!.point);
      drag.through = plane.point;
      drag.normal = plane.normal;
      drag.vertical = plane.vertical;
    } else if (h?.kind === "move") {
      drag.dir = frame.axes[h.axis];
    } else if (h?.kind === "plane") {
      drag.normal = frame.axes[h.axis];
    } else if (h?.kind === "lift") {
      drag.dir = frame.plane.z;
    } else if (h?.kind === "rotate") {
      const ring = this.stage.tools.ringCenter(h.axis);
      if (!ring) return;
      drag.through = ring.center;
      drag.normal = frame.axes[h.axis];
    } else if (h?.kind === "scale") {
      const box = gizmoBox(frame);
      const up = upAxis(box);
      const dims = [0, 1, 2].filter((i) => h.dir[i] !== 0);
      const c = [0, 1, 2].map((i) =>
        h.dir[i]! < 0 ? box.min[i]! : h.dir[i]! > 0 ? box.max[i]! : (box.min[i]! + box.max[i]!) / 2,
      );
      if (h.dir[up.index] === 0) c[up.index] = up.sign > 0 ? box.min[up.index]! : box.max[up.index]!;
      const handlePoint = applyPoint(frame.frame, c);
      drag.through = handlePoint;
      if (dims.length === 1) drag.dir = box.axes[dims[0]!];
      else drag.normal = box.axes[up.index];
    }
    const at = this.constrained(drag, ray);
    if (!at) return;
    drag.start = at;
    if (h?.kind === "rotate") {
      const ring = this.stage.tools.ringCenter(h.axis)!;
      drag.last = ringAngle(at, ring.center, ring.a, ring.b);
    }
    if (h?.kind === "scale") drag.offset = sub(at, drag.through);
    // Other top-level parts' boxes in the working plane, for snapping.
    for (const l of listFeatures(recipe)) {
      if (l.parent !== null || frame.paths.some((p) => p === l.path || p.startsWith(`${l.path}/`))) continue;
      const b = this.worldBounds(l.path);
      if (!b) continue;
      drag.others.push(rulerBox(frame.plane, cornersOf(b)));
      drag.othersNames.push(l.feature.name ?? "");
    }
    this.drag = drag;
    this.stage.tools.activeHandle(h);
    this.stage.tools.hover(false);
    this.stage.tools.arrowKeys(false);
    this.step();
  }

  private constrained(drag: Drag, ray: Ray): Vec3 | null {
    if (drag.normal) return rayPlane(ray, drag.through, drag.normal);
    if (drag.dir) return rayLine(ray, drag.through, drag.dir);
    return null;
  }

  /** One step of the running drag: the pointer's new place, modifiers or typed text. */
  private step() {
    const drag = this.drag;
    if (!drag) return;
    const at = this.constrained(drag, this.ray(drag.x, drag.y));
    if (!at) return;
    const paths = drag.frame.paths;
    const parts = partsLabel(drag.recipe, paths);
    const typed = typedLength(drag.typed);
    const typing = drag.typed !== "";
    const step = this.gizmo.getState();
    drag.snap = null;
    drag.gaps = [];
    let guides: { from: Vec3; to: Vec3 }[] = [];
    if (drag.kind === "rotate") {
      const h = drag.handle as Extract<Handle, { kind: "rotate" }>;
      const ring = this.stage.tools.ringCenter(h.axis);
      if (ring) {
        const now = ringAngle(at, ring.center, ring.a, ring.b);
        drag.total += wrapDegrees(now - drag.last);
        drag.last = now;
      }
      let angle = snapAngle(drag.total, step.angle, drag.mods.ctrl || drag.mods.alt);
      if (typing && typed !== null) angle = (drag.total < 0 ? -1 : 1) * Math.abs(typed);
      drag.moved ||= Math.abs(drag.total) > 0;
      const axis = drag.frame.axes[h.axis];
      const pivot = drag.frame.pivot;
      drag.makeIntent = (policy) => ({
        label: SELECT_TEXTS.rotate(parts, angleText(angle)),
        apply: (r) => rotateParts(r, paths, axis, angle, pivot, policy).recipe,
      });
      drag.readout = typing && typed === null ? typingReadout(drag.typed) : `${angleText(angle)}°`;
      drag.shown = { angle };
      const startAngle = ringAngleOf(drag);
      this.stage.tools.protractor({ axis: h.axis, start: startAngle, angle, step: step.angle });
    } else if (drag.kind === "scale") {
      const h = drag.handle as Extract<Handle, { kind: "scale" }>;
      const frame = drag.frame;
      const inv = inverse4(frame.frame)!;
      const q = applyPoint(inv, sub(at, drag.offset));
      const box = frame.box;
      const gb = gizmoBox(frame);
      const up = upAxis(gb);
      const factors: Vec3 = [1, 1, 1];
      const anchor = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
      anchor[up.index] = up.sign > 0 ? box.min[up.index]! : box.max[up.index]!;
      const free = drag.mods.ctrl;
      for (let i = 0; i < 3; i++) {
        const d = h.dir[i]!;
        if (d === 0) continue;
        const old = box.max[i]! - box.min[i]!;
        const centre = (box.min[i]! + box.max[i]!) / 2;
        let size: number;
        if (drag.mods.alt) {
          size = 2 * Math.abs(q[i]! - centre);
          anchor[i] = centre;
        } else {
          const from = d > 0 ? box.min[i]! : box.max[i]!;
          size = Math.max(0, d * (q[i]! - from));
          anchor[i] = from;
        }
        size = snapSize(size, free ? 0 : step.grid);
        factors[i] = old > 0 ? size / old : 1;
      }
      if (drag.mods.shift) {
        const k = [0, 1, 2].reduce(
          (best, i) => (Math.abs(factors[i]! - 1) > Math.abs(factors[best]! - 1) ? i : best),
          0,
        );
        factors.fill(factors[k]!);
      }
      drag.moved ||= factors.some((f) => Math.abs(f - 1) > 1e-9);
      const sizes = [0, 1, 2].map((i) => (box.max[i]! - box.min[i]!) * factors[i]!);
      const shownBox: Box = {
        min: [0, 1, 2].map((i) => anchor[i]! + (box.min[i]! - anchor[i]!) * factors[i]!) as Vec3,
        max: [0, 1, 2].map((i) => anchor[i]! + (box.max[i]! - anchor[i]!) * factors[i]!) as Vec3,
      };
      drag.makeIntent = (policy) => ({
        label: SELECT_TEXTS.resize(parts, sizes.map(lengthText)),
        apply: (r) => scaleParts(r, paths, factors, frame.frame, anchor, policy).recipe,
      });
      drag.shown = { box: shownBox };
      drag.readout = sizes.map(lengthText).join(" × ") + " mm";
    } else {
      // Worked out along the drag's axes: the working plane's for body drags and lifts, the handles' otherwise.
      const plane = drag.frame.plane;
      const basis: Vec3[] =
        drag.kind === "body" || drag.kind === "lift" ? [plane.x, plane.y, plane.z] : drag.frame.axes;
      let delta = along(sub(at, drag.start), basis);
      const allowed =
        drag.kind === "lift"
          ? [2]
          : drag.kind === "move"
            ? [(drag.handle as { axis: number }).axis]
            : drag.kind === "plane"
              ? [0, 1, 2].filter((i) => i !== (drag.handle as { axis: number }).axis)
              : [0, 1];
      delta = delta.map((v, i) => (allowed.includes(i) ? v : 0)) as Vec3;
      if ((drag.kind === "body" || drag.kind === "plane") && drag.mods.shift) {
        const k = dominantAxis(delta, allowed);
        delta = delta.map((v, i) => (i === k ? v : 0)) as Vec3;
      }
      const bottom = drag.frame.planeBox.min[2];
      if (typing && typed !== null) {
        if (drag.kind === "lift") delta = [0, 0, typed - bottom];
        else {
          const k = dominantAxis(delta, allowed);
          delta = [0, 0, 0];
          delta[k] = typed;
        }
      }
      const free = drag.mods.ctrl || drag.mods.alt || typing;
      const onPlane = basis.every((a, i) =>
        along(a, [plane.x, plane.y, plane.z]).every((v, j) => Math.abs(v - (i === j ? 1 : 0)) < 1e-9),
      );
      if (!free && onPlane) {
        const u = this.stage.tools.scaleAt(drag.frame.pivot);
        const reference = drag.kind === "lift" ? [0, 0, bottom] : inRuler(plane, this.reference(drag) as Vec3);
        const mask = [0, 1, 2].map((i) => allowed.includes(i));
        const snapped = snapMove(drag.frame.planeBox, delta, mask, drag.others, 7 * u, step.grid, reference);
        delta = snapped.delta as Vec3;
        guides = snapped.guides.map((g) => ({
          from: fromRuler(plane, g.from as Vec3),
          to: fromRuler(plane, g.to as Vec3),
        }));
        drag.gaps = snapped.gaps.map((g) => ({
          from: fromRuler(plane, g.from as Vec3),
          to: fromRuler(plane, g.to as Vec3),
          length: g.length,
          equal: g.equal,
        }));
        drag.snap = snapText(snapped.snaps, { others: drag.othersNames, workplane: this.workplane() !== null });
      } else if (!free) {
        delta = delta.map((v) => roundTo(Math.round(v / step.grid) * step.grid, 6)) as Vec3;
      }
      delta = delta.map((v) => roundTo(v, 6)) as Vec3;
      const world = alongToWorld(delta, basis).map((v) => roundTo(v, 6)) as Vec3;
      drag.moved ||= delta.some((v) => v !== 0) || typing;
      const height = bottom + delta[2];
      const label = drag.kind === "lift" ? SELECT_TEXTS.lift(parts, lengthText(height)) : SELECT_TEXTS.move(parts);
      drag.makeIntent = () => ({ label, apply: (r) => moveParts(r, paths, world) });
      if (typing && typed === null) drag.readout = typingReadout(drag.typed);
      else if (drag.kind === "lift") drag.readout = liftReadout(height);
      else if (typing) drag.readout = typedMoveReadout(dominantAxis(delta, allowed), typed!);
      else drag.readout = moveReadout(delta);
      drag.shown = { delta: world };
    }
    // The edit is checked against the recipe at the start; a failure is a hint and the step is skipped.
    const intent = drag.makeIntent!("replace");
    try {
      intent.apply(drag.recipe);
    } catch (error) {
      this.hint(error instanceof Error ? error.message : String(error), drag.x, drag.y, 2600);
      return;
    }
    drag.intent = intent;
    this.stage.tools.guides(guides);
    this.stage.tools.marks(
      GAP_MARKS,
      drag.gaps.length
        ? { lines: gapLines(drag.gaps, drag.frame.plane.z, (p) => this.stage.tools.scaleAt(p), drag.gapColours) }
        : null,
    );
    this.showDragGizmo(drag);
    this.placeLabels();
    if (drag.moved && !drag.frameRequest) {
      drag.frameRequest = requestAnimationFrame(() => {
        drag.frameRequest = 0;
        if (this.drag !== drag || !drag.intent) return;
        if (drag.liveStarted && !this.workbench.isLiveEditing()) {
          this.cancel();
          return;
        }
        if (this.live(drag.intent)) {
          drag.liveStarted = true;
          drag.live = drag.intent;
        }
      });
    }
  }

  /** The snapping reference: the first part's position in the world. */
  private reference(drag: Drag): number[] {
    const path = drag.frame.paths[0]!;
    const f = findFeature(drag.recipe, path);
    if (!f) return drag.frame.pivot;
    const values = dimensionValues(drag.recipe);
    return applyPoint(parentFrame(drag.recipe, path, values), placementOf(f, values).at);
  }

  private showDragGizmo(drag: Drag) {
    const spec = gizmoSpecOf(drag.frame, true);
    spec.only = drag.handle;
    if (drag.shown.delta) {
      spec.box = { ...spec.box, origin: add(spec.box.origin, drag.shown.delta) };
      spec.pivot = add(spec.pivot, drag.shown.delta);
    }
    if (drag.shown.box) spec.box = { ...spec.box, min: drag.shown.box.min, max: drag.shown.box.max };
    this.stage.tools.gizmo(spec);
  }

  private endDrag() {
    const drag = this.drag!;
    cancelAnimationFrame(drag.frameRequest);
    if (!drag.moved || !drag.intent) {
      this.finishDrag(false);
      return;
    }
    if (drag.liveStarted && !this.workbench.isLiveEditing()) {
      this.finishDrag(false);
      return;
    }
    const result = this.boundValues(drag);
    if (result.length) {
      this.ask(drag, result);
      return;
    }
    this.live(drag.intent);
    this.endLive(true);
    this.finishDrag(true);
  }

  /** The values the drag's edit would overwrite that follow an expression. */
  private boundValues(drag: Drag): Binding[] {
    const paths = drag.frame.paths;
    const r = drag.recipe;
    try {
      if (drag.kind === "rotate") {
        const h = drag.handle as Extract<Handle, { kind: "rotate" }>;
        return rotateParts(r, paths, drag.frame.axes[h.axis], drag.shown.angle ?? 0, drag.frame.pivot, "replace").bound;
      }
      if (drag.kind === "scale" && drag.shown.box) {
        const box = drag.frame.box;
        const sb = drag.shown.box;
        const factors = [0, 1, 2].map((i) => {
          const old = box.max[i]! - box.min[i]!;
          return old > 0 ? (sb.max[i]! - sb.min[i]!) / old : 1;
        });
        const anchor = [0, 1, 2].map((i) => {
          const f = factors[i]!;
          return Math.abs(f - 1) < 1e-12 ? box.min[i]! : (sb.min[i]! - f * box.min[i]!) / (1 - f);
        });
        return scaleParts(r, paths, factors, drag.frame.frame, anchor, "replace").bound;
      }
    } catch {
      return [];
    }
    return [];
  }

  private ask(drag: Drag, bound: Binding[]) {
    this.askBinding(drag.recipe, bound, drag.makeIntent!, drag.intent!, [drag.x, drag.y], (committed) =>
      this.finishDrag(committed),
    );
  }

  /**
   * Asks whether values that follow expressions are replaced, or their dimensions adjusted; the
   * live edit shows meanwhile, and Cancel drops it.
   */
  private askBinding(
    recipe: Recipe,
    bound: Binding[],
    make: (policy: Policy) => EditIntent,
    shown: EditIntent,
    at: [number, number],
    done: (committed: boolean) => void,
  ) {
    const solved = solveDimensions(recipe, bound);
    const names = solved
      ? Object.entries(solved).map(([id, value]) => ({
          name: recipe.parameters?.find((p) => p.id === id)?.label || id,
          value,
        }))
      : null;
    const q = bindingQuestion(bound, names);
    const finish = (policy: Policy | null) => {
      this.gizmo.ask(null);
      if (policy === null) this.endLive(false);
      else {
        this.live(make(policy));
        this.endLive(true);
      }
      done(policy !== null);
    };
    if (this.live(shown) && this.drag) this.drag.live = shown;
    this.gizmo.ask({
      text: q.text,
      x: at[0],
      y: at[1],
      replace: { label: q.replace, run: () => finish("replace") },
      adjust: q.adjust ? { label: q.adjust, run: () => finish("adjust") } : null,
      cancel: () => finish(null),
    });
  }

  /**
   * A size or height typed into its label: a size scales the selection along that axis about
   * its bottom (the up axis) or its middle; the height moves its bottom there.
   */
  typeLabel(id: string, text: string) {
    this.gizmo.editLabel(null);
    const typed = this.typedStart(text, SELECT_TEXTS.locked);
    if (!typed) return;
    const { frame, recipe, value, paths, parts } = typed;
    let make: (policy: Policy) => EditIntent;
    let bound: Binding[] = [];
    if (id === "height") {
      const rise = value - frame.planeBox.min[2];
      const delta = frame.plane.z.map((v) => roundTo(v * rise, 6)) as Vec3;
      make = () => ({ label: SELECT_TEXTS.lift(parts, lengthText(value)), apply: (r) => moveParts(r, paths, delta) });
    } else {
      const axis = Number(id.slice(4));
      const box = frame.box;
      const size = box.max[axis]! - box.min[axis]!;
      if (!(value > 0) || !(size > 0)) {
        this.workbench.showNotice(TRANSFORM_TEXTS.sizes);
        return;
      }
      const factors: Vec3 = [1, 1, 1];
      factors[axis] = value / size;
      const up = upAxis(gizmoBox(frame));
      const anchor = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
      if (axis === up.index) anchor[axis] = up.sign > 0 ? box.min[axis]! : box.max[axis]!;
      const sizes = [0, 1, 2].map((i) => (box.max[i]! - box.min[i]!) * factors[i]!);
      make = (policy) => ({
        label: SELECT_TEXTS.resize(parts, sizes.map(lengthText)),
        apply: (r) => scaleParts(r, paths, factors, frame.frame, anchor, policy).recipe,
      });
      try {
        bound = scaleParts(recipe, paths, factors, frame.frame, anchor, "replace").bound;
      } catch (error) {
        this.workbench.showNotice(error instanceof Error ? error.message : String(error));
        return;
      }
    }
    this.commitTyped(recipe, frame, make, bound);
  }

  /** What a typed value works on, or null when it reads as no length, nothing can change or the selection is locked (said). */
  private typedStart(text: string, locked: (names: string[]) => string) {
    const frame = this.frame;
    const recipe = this.workbench.store.getState().recipe;
    if (!frame || !recipe || !this.editing()) return null;
    const value = parseLength(text);
    if (value === null) return null;
    if (frame.locked.length) {
      this.workbench.showNotice(locked(frame.locked));
      return null;
    }
    return { frame, recipe, value, paths: frame.paths, parts: partsLabel(recipe, frame.paths) };
  }

  /** A typed value's edit: asked about first when it meets bound values, else committed at once. */
  private commitTyped(recipe: Recipe, frame: SelectionFrame, make: (policy: Policy) => EditIntent, bound: Binding[]) {
    const at = this.stage.tools.project(frame.pivot) ?? [0, 0];
    if (bound.length) {
      this.askBinding(recipe, bound, make, make("replace"), at, () => this.refreshFrame());
      return;
    }
    if (this.workbench.startLiveEdit(make("replace"))) this.workbench.endLiveEdit(true);
  }

  /** Clears the drag's marks and gives the gizmo back to the selection. */
  private finishDrag(committed: boolean) {
    const drag = this.drag;
    if (drag && !committed && drag.liveStarted) this.endLive(false);
    this.drag = null;
    this.stage.tools.activeHandle(null);
    this.stage.tools.protractor(null);
    this.stage.tools.guides([]);
    this.stage.tools.marks(GAP_MARKS, null);
    this.stage.tools.hover(true);
    this.frameKey = "";
    if (drag && committed && drag.shown.delta) {
      // Until the saved model shows, the gizmo stays where the parts went.
      const spec = gizmoSpecOf(drag.frame, true);
      spec.box = { ...spec.box, origin: add(spec.box.origin, drag.shown.delta) };
      spec.pivot = add(spec.pivot, drag.shown.delta);
      this.stage.tools.gizmo(spec);
      this.frame = movedFrame(drag.frame, drag.shown.delta);
      this.stage.tools.arrowKeys(false);
      this.lastRecipe = this.workbench.store.getState().recipe;
      this.frameKey = this.keyNow();
    } else this.refreshFrame();
    this.placeLabels();
  }

  /** The accent for equal gaps and the view's text colour for the others, from the page's theme. */
  private gapColours(): { equal: string; other: string } {
    const style = getComputedStyle(this.stage.canvas);
    return {
      equal: hexColour(style.getPropertyValue("--accent")) ?? GAP_COLOURS.equal,
      other: hexColour(style.getPropertyValue("--vp-text")) ?? GAP_COLOURS.other,
    };
  }

  private keyNow() {
    const s = this.workbench.store.getState();
    return JSON.stringify([s.selection, s.focus, s.tool, s.shown?.key ?? null, this.editing(), this.workplane()]);
  }

  /** Cancels a running drag or band, leaving the design as it was. */
  cancel() {
    if (this.gizmo.getState().question) {
      this.gizmo.getState().question!.cancel();
      return;
    }
    if (this.band) {
      this.band = null;
      this.gizmo.setRect(null);
    }
    this.press = null;
    if (!this.drag) return;
    cancelAnimationFrame(this.drag.frameRequest);
    this.finishDrag(false);
  }

  // ---- keys -------------------------------------------------------------------------------------

  private modifierChange(e: KeyboardEvent) {
    if (!this.drag || !["Shift", "Alt", "Control", "Meta"].includes(e.key)) return;
    this.drag.mods = { shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey || e.metaKey };
    this.step();
  }

  private keyDown(e: KeyboardEvent) {
    const question = this.gizmo.getState().question;
    if (question && e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      question.cancel();
      return;
    }
    const drag = this.drag;
    if (drag) {
      if (["Shift", "Alt", "Control", "Meta"].includes(e.key)) {
        this.modifierChange(e);
        return;
      }
      // Typing during a drag keeps its keys from the camera and the workbench shortcuts.
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        if (drag.typed) {
          drag.typed = "";
          this.step();
        } else this.cancel();
        return;
      }
      if (e.key === "Enter") {
        if (typedLength(drag.typed) !== null) this.endDrag();
        return;
      }
      if (drag.kind === "scale" || !drag.moved || e.ctrlKey || e.metaKey || e.altKey) return;
      const next = typeKey(drag.typed, e.key);
      if (next === null) return;
      drag.typed = next;
      this.step();
      return;
    }
    if (e.defaultPrevented || inField(e.target) || document.querySelector("dialog[open]")) return;
    if (e.altKey || e.metaKey) return;
    const s = this.workbench.store.getState();
    const nudgeKeys = ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown"];
    if (nudgeKeys.includes(e.key)) {
      if (this.tryNudge(e)) {
        e.preventDefault();
        e.stopPropagation();
      }
      return;
    }
    this.commitNudge();
    if (e.ctrlKey) return;
    // F with a selection fits it, in every tool; without one the view's camera keys fit everything.
    if ((e.key === "f" || e.key === "F") && !e.shiftKey && this.frame && !cameraKeysOff(e)) {
      const box = this.fitTarget(this.frame);
      if (!box) return;
      e.preventDefault();
      e.stopPropagation();
      this.stage.tools.frame(box, "fit");
      return;
    }
    if ((e.key === "h" || e.key === "H") && !e.shiftKey && s.project && !cameraKeysOff(e)) {
      toggleHoles(this.gizmo, this.workbench);
    }
  }

  /** What F fits: each selected part's placed bounds in the shown model, else its own box. */
  private fitTarget(frame: SelectionFrame) {
    const recipe = this.workbench.store.getState().recipe;
    const own = (path: string) => {
      const one = recipe ? partFrame(recipe, path, this.worldBounds) : null;
      if (!one) return null;
      const corners = boxCorners(gizmoBox(one));
      return {
        min: [0, 1, 2].map((i) => Math.min(...corners.map((c) => c[i]!))) as Vec3,
        max: [0, 1, 2].map((i) => Math.max(...corners.map((c) => c[i]!))) as Vec3,
      };
    };
    return fitBox(frame.paths, this.worldBounds, own) ?? { min: frame.worldBox.min, max: frame.worldBox.max };
  }

  private tryNudge(e: KeyboardEvent): boolean {
    if (!this.frame || !this.editing() || this.drag) return false;
    if (this.frame.locked.length) {
      const p = this.stage.tools.project(this.frame.pivot);
      if (p) this.hint(SELECT_TEXTS.locked(this.frame.locked), p[0], p[1], 2600);
      return true;
    }
    const grid = this.gizmo.getState().grid * (e.shiftKey ? 10 : 1);
    const delta = nudgeMove(e.key, e.ctrlKey, grid, this.stage.tools.camera(), this.frame.plane);
    if (!delta) return false;
    const paths = this.frame.paths;
    if (this.nudge && this.nudge.paths.join("\n") !== paths.join("\n")) this.commitNudge();
    const n = this.nudge ?? { delta: [0, 0, 0] as Vec3, timer: 0, paths };
    n.delta = add(n.delta, delta).map((v) => roundTo(v, 6)) as Vec3;
    clearTimeout(n.timer);
    this.nudge = n;
    const recipe = this.workbench.store.getState().project!.recipe;
    const total = n.delta;
    this.workbench.startLiveEdit({
      label: SELECT_TEXTS.move(partsLabel(recipe, paths)),
      coalesce: `nudge:${paths.join(",")}`,
      apply: (r) => moveParts(r, paths, total),
    });
    const spec = gizmoSpecOf(this.frame, true);
    spec.box = { ...spec.box, origin: add(spec.box.origin, total) };
    spec.pivot = add(spec.pivot, total);
    this.stage.tools.gizmo(spec);
    n.timer = window.setTimeout(() => this.commitNudge(), NUDGE_MS);
    return true;
  }

  private commitNudge() {
    const n = this.nudge;
    if (!n) return;
    clearTimeout(n.timer);
    this.nudge = null;
    if (this.workbench.isLiveEditing()) this.workbench.endLiveEdit(true);
    if (this.frame) this.frame = movedFrame(this.frame, n.delta);
  }

  /** The selection's frame, or null with nothing selected. */
  current(): SelectionFrame | null {
    return this.frame;
  }

  /**
   * A value typed into a ruler label: a distance moves the selection along that ruler axis by the
   * difference, a size scales it along that axis about its near side (the bottom for heights).
   */
  typeRuler(ruler: Ruler, key: string, text: string) {
    const typed = this.typedStart(text, SELECT_TEXTS.rulerLocked);
    if (!typed) return;
    const { frame, recipe, value, paths, parts } = typed;
    const box = rulerBox(ruler, boxCorners(gizmoBox(frame)));
    const axis = Number(key.slice(1));
    const axes = [ruler.x, ruler.y, ruler.z];
    let make: (policy: Policy) => EditIntent;
    let bound: Binding[] = [];
    if (key[0] === "d") {
      const delta = mul(axes[axis]!, value - rulerValue(box, key, ruler.to)).map((v) => roundTo(v, 6)) as Vec3;
      make = () => ({ label: SELECT_TEXTS.move(parts), apply: (r) => moveParts(r, paths, delta) });
    } else {
      const size = box.max[axis]! - box.min[axis]!;
      if (!(value > 0) || !(size > 0)) {
        this.workbench.showNotice(TRANSFORM_TEXTS.sizes);
        return;
      }
      const factors: Vec3 = [1, 1, 1];
      factors[axis] = value / size;
      const anchor = box.min.map((v, i) => (v + box.max[i]!) / 2) as Vec3;
      anchor[axis] = axis === 2 ? box.min[2]! : nearSide(box.min[axis]!, box.max[axis]!);
      const matrix = frameMatrix(ruler);
      const sizes = [0, 1, 2].map((i) => (box.max[i]! - box.min[i]!) * factors[i]!);
      make = (policy) => ({
        label: SELECT_TEXTS.resize(parts, sizes.map(lengthText)),
        apply: (r) => scaleParts(r, paths, factors, matrix, anchor, policy).recipe,
      });
      try {
        bound = scaleParts(recipe, paths, factors, matrix, anchor, "replace").bound;
      } catch (error) {
        this.workbench.showNotice(error instanceof Error ? error.message : String(error));
        return;
      }
    }
    this.commitTyped(recipe, frame, make, bound);
  }

  /** Whether the open design has a ruler (its lines take the size labels' place). */
  private rulerShown(): boolean {
    const id = this.workbench.store.getState().project?.id;
    return !!id && !!this.tools.getState().rulers[id];
  }

  // ---- labels -----------------------------------------------------------------------------------

  /** The size, height, lock and readout labels for the current view, published when they changed. */
  private placeLabels() {
    const labels: (ToolLabel & { dir: [number, number] })[] = [];
    const frame = this.frame;
    const drag = this.drag;
    const editable = this.editing();
    const project = (p: Vec3) => this.stage.tools.project(p);
    if (drag) {
      const size = this.stage.tools.size();
      const text = drag.readout;
      const flip = drag.x + 24 + text.length * 7 > size.width;
      const x = flip ? drag.x - 24 - text.length * 3.4 : drag.x + 24 + text.length * 3.4;
      if (text) labels.push(label("readout", x, drag.y + 18, text, drag.typed !== "", ""));
      if (drag.snap) labels.push(label("snap", x, drag.y + 40, drag.snap, false, ""));
      const readouts = labels.map((l) => ({ x: l.x, y: l.y, text: l.text }));
      const placed: { x: number; y: number; text: string }[] = [];
      drag.gaps.forEach((g, i) => {
        const mid = project(g.from.map((v, k) => (v + g.to[k]!) / 2) as Vec3);
        if (!mid) return;
        const text = `${lengthText(g.length)} mm`;
        const [gx, gy] = placeGapLabel(mid, text, readouts, placed);
        placed.push({ x: gx, y: gy, text });
        labels.push({
          ...label(`gap${i}`, gx, gy, text, false, g.equal ? GAP_TEXTS.equal : GAP_TEXTS.nearest),
          equal: g.equal,
        });
      });
    } else if (
      frame &&
      this.workbench.store.getState().tool === "select" &&
      this.tools.getState().mode === null &&
      !this.rulerShown()
    ) {
      const box = gizmoBox(frame);
      const centre = project(frame.pivot);
      const up = upAxis(box);
      const several = frame.paths.length > 1;
      if (centre) {
        for (const axis of [0, 1, 2] as const) {
          const size = box.max[axis] - box.min[axis];
          const others = [0, 1, 2].filter((i) => i !== axis);
          let best: { x: number; y: number; score: number } | null = null;
          for (const a of [0, 1])
            for (const b of [0, 1]) {
              const c: number[] = [0, 0, 0];
              c[others[0]!] = a ? box.max[others[0]!]! : box.min[others[0]!]!;
              c[others[1]!] = b ? box.max[others[1]!]! : box.min[others[1]!]!;
              c[axis] = (box.min[axis] + box.max[axis]) / 2;
              const p = project(applyPoint(frame.frame, c));
              if (!p) continue;
              const score = axis === up.index ? -p[0] : p[1];
              if (!best || score > best.score) best = { x: p[0], y: p[1], score };
            }
          if (!best) continue;
          const dx0 = best.x - centre[0];
          const dy0 = best.y - centre[1];
          const l = Math.hypot(dx0, dy0) || 1;
          const dir: [number, number] = [dx0 / l, dy0 / l];
          const push = labelPush(dir[0], dir[1]);
          const text = `${lengthText(size)} mm`;
          labels.push({
            ...label(
              `size${axis}`,
              best.x + dir[0] * push,
              best.y + dir[1] * push,
              text,
              false,
              SELECT_TEXTS.sizeTitle(several, AXIS_LETTERS[axis], lengthText(size), editable),
            ),
            editable,
            dir,
          });
        }
        const bc = project(bottomCentre(frame));
        const height = frame.planeBox.min[2];
        if (bc && Math.abs(height) >= 0.005 && frame.locked.length === 0)
          labels.push({
            ...label(
              "height",
              bc[0] + 46,
              bc[1] - 52,
              liftReadout(height),
              false,
              SELECT_TEXTS.heightTitle(lengthText(height), editable, this.workplane() !== null),
            ),
            editable,
          });
        if (bc && frame.locked.length)
          labels.push(
            label("locked", bc[0], bc[1] - 24, SELECT_TEXTS.lockedLabel, false, SELECT_TEXTS.lockedTitle(frame.locked)),
          );
      }
    }
    const spread = spreadLabels(labels, drag ? [] : this.stage.tools.handleObstacles());
    const out: ToolLabel[] = spread.map(({ dir: _, ...l }) => l);
    // Positions go to the shown labels directly; the store changes only when what they say does.
    if (!sameLabels(out, this.gizmo.getState().labels)) this.gizmo.setLabels(out);
    else this.positions(out);
  }

  private positions(labels: readonly ToolLabel[]) {
    placeElements(this.stage.canvas.closest(".viewport"), labels);
  }
}

function label(
  id: string,
  x: number,
  y: number,
  text: string,
  typing: boolean,
  title: string,
): ToolLabel & { dir: [number, number] } {
  return { id, x, y, text, editable: false, active: id === "readout", typing, title, equal: false, dir: [0, -1] };
}

/** The start angle of a rotation drag in its ring's plane. */
function ringAngleOf(drag: Drag): number {
  return drag.last - drag.total;
}
