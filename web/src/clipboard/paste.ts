// Copy, cut and paste of parts as the page runs them: the document kept in memory and on the
// system clipboard, the growing paste offset, pasting at the pointer, imported assets copied
// along, and the keys Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Shift+V.
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import type { Workbench } from "../workbench/pipeline";
import { editBlocker } from "../workbench/pipeline";
import { deleteIntent, partsLabel } from "../workbench/tree-intents";
import { copyDocument, CLIPBOARD_TEXTS, parseClipboardText, pasteDocument, type ClipboardDocument } from "./clipboard";
import { DEFAULT_FRAME, type Frame } from "../model/frame";
import { fromRuler, inRuler, rulerBox } from "../viewport/tools/ruler/ruler";
import type { Vec3 } from "../viewport/stage/camera";

/** Where the pointer's ray meets the working plane, in world millimetres, or null off the view. */
export type PointerPlacement = (clientX: number, clientY: number) => [number, number, number] | null;

/** The plane pasted parts land on (the workplane, else the bed) and the grid step their shift is rounded to. */
export type WorkingPlane = () => { plane: Frame; grid: number };

let placeAtPointer: PointerPlacement | null = null;
let workingPlane: WorkingPlane | null = null;

/** The viewport registers how a pointer position becomes a point on the working plane, and that plane. */
export function setPointerPlacement(place: PointerPlacement | null, working: WorkingPlane | null = null) {
  placeAtPointer = place;
  workingPlane = working;
}

export interface PointerRays {
  /** Client coordinates to the view's own. */
  local(x: number, y: number): [number, number];
  ray(x: number, y: number): { origin: readonly number[]; direction: readonly number[] };
}

/** Where the pointer's ray meets the bed (z = 0), to a hundredth of a millimetre; null when it misses. */
export function placementOnBed(view: PointerRays): PointerPlacement {
  return placementOnPlane(view, () => DEFAULT_FRAME);
}

/** Where the pointer's ray meets a plane, to a hundredth of a millimetre; null when it misses. */
export function placementOnPlane(view: PointerRays, plane: () => Frame): PointerPlacement {
  return (clientX, clientY) => {
    const [x, y] = view.local(clientX, clientY);
    const { origin, direction } = view.ray(x, y);
    const f = plane();
    const o = inRuler(f, origin as Vec3);
    const d = inRuler({ ...f, origin: [0, 0, 0] }, direction as Vec3);
    if (Math.abs(d[2]) < 1e-9) return null;
    const t = -o[2] / d[2];
    if (!(t >= 0) || !Number.isFinite(t)) return null;
    const r = (v: number) => Math.round(v * 100) / 100 + 0;
    return fromRuler(f, [o[0] + t * d[0], o[1] + t * d[1], 0]).map(r) as [number, number, number];
  };
}

/**
 * The move that puts a copied box (world) at a point of a plane: centred there along the plane's
 * x and y, that shift rounded to the grid step, and its bottom (in the plane's frame) on the plane.
 */
export function pointerShift(
  box: { min: readonly number[]; max: readonly number[] },
  point: readonly number[],
  plane: Frame,
  grid: number,
): [number, number, number] {
  const corners = [0, 1, 2, 3, 4, 5, 6, 7].map(
    (k) => [0, 1, 2].map((i) => ((k >> i) & 1 ? box.max[i]! : box.min[i]!)) as Vec3,
  );
  const b = rulerBox(plane, corners);
  const p = inRuler(plane, point as Vec3);
  const round = (v: number) => (grid > 0 ? Math.round(v / grid) * grid : v);
  const shift: Vec3 = [round(p[0] - (b.min[0] + b.max[0]) / 2), round(p[1] - (b.min[1] + b.max[1]) / 2), -b.min[2]];
  const axes = [plane.x, plane.y, plane.z];
  return [0, 1, 2].map(
    (i) => Math.round((axes[0]![i]! * shift[0] + axes[1]![i]! * shift[1] + axes[2]![i]! * shift[2]) * 1e6) / 1e6 + 0,
  ) as [number, number, number];
}

/** The growing paste offset: `step` mm along the plane's x and y. */
export function stepShift(step: number, plane: Frame): [number, number, number] {
  return [0, 1, 2].map((i) => Math.round((plane.x[i]! + plane.y[i]!) * step * 1e6) / 1e6 + 0) as [
    number,
    number,
    number,
  ];
}

export interface SystemClipboard {
  writeText(text: string): Promise<void>;
  readText(): Promise<string>;
}

const READ_MS = 400;
const POINTER_PX = 24;
const STEP_MM = 10;

export interface ClipboardDeps {
  workbench: Workbench;
  client: Pick<CommandClient, "copyAssets">;
  system?: SystemClipboard | null;
}

export function createClipboard({ workbench, client, system = defaultSystem() }: ClipboardDeps) {
  let kept: ClipboardDocument | null = null;
  let count = 0;
  let copiedAt: { x: number; y: number } | null = null;
  let pointer: { x: number; y: number; overCanvas: boolean } | null = null;

  function trackPointer(x: number, y: number, overCanvas: boolean) {
    pointer = { x, y, overCanvas };
  }

  function copy(cut = false): boolean {
    const s = workbench.store.getState();
    if (!s.recipe || !s.project || !s.selection.length) return false;
    const doc = copyDocument(s.recipe, s.project.id, s.selection, s.preview.report ?? s.project.report);
    if (!doc) return false;
    kept = doc;
    count = cut ? -1 : 0;
    copiedAt = pointer ? { x: pointer.x, y: pointer.y } : null;
    void system?.writeText(JSON.stringify(doc)).catch(() => {
      // The copy stays in this page; another window just cannot paste it.
    });
    const parts = partsLabel(s.recipe, s.selection).replace(/^"(.*)"$/, "“$1”");
    if (cut) {
      const intent = deleteIntent(s.recipe, s.selection);
      workbench.applyEdit({ ...intent, label: CLIPBOARD_TEXTS.cut(partsLabel(s.recipe, s.selection)) });
    }
    workbench.showNotice(CLIPBOARD_TEXTS.copied(parts), "ok");
    return true;
  }

  async function fromSystem(): Promise<ClipboardDocument | null> {
    if (!system) return null;
    const timeout = new Promise<null>((r) => setTimeout(() => r(null), READ_MS));
    const text = await Promise.race([system.readText().catch(() => null), timeout]);
    return parseClipboardText(text);
  }

  /** Pastes the copied parts; `at` places them at a world point (the view's menu gives one). */
  async function paste(options: { atPointer?: boolean; at?: [number, number, number] | null } = {}): Promise<boolean> {
    const before = workbench.store.getState();
    const blocker = editBlocker(before);
    if (blocker) {
      workbench.showNotice(blocker);
      return false;
    }
    const doc = kept ?? (await fromSystem());
    if (!doc) {
      workbench.showNotice(CLIPBOARD_TEXTS.nothing);
      return false;
    }
    const s = workbench.store.getState();
    if (!s.project || !s.recipe) return false;
    const other = doc.project !== s.project.id;
    if (other && doc.assets.length) {
      try {
        await client.copyAssets(doc.project, s.project.id, doc.assets);
      } catch (error) {
        workbench.showNotice(CLIPBOARD_TEXTS.assets(errorText(error)));
        return false;
      }
    }
    const offset = pasteOffset(doc, other, options);
    let label: string;
    try {
      label = pasteDocument(s.recipe, doc, { group: s.focus, offset }).label;
    } catch (error) {
      workbench.showNotice(errorText(error));
      return false;
    }
    let notes: string[] = [];
    const ok = workbench.applyEdit({
      label,
      apply: (recipe) => {
        const result = pasteDocument(recipe, doc, { group: s.focus, offset });
        notes = result.notes;
        return { recipe: result.recipe, select: result.select };
      },
    });
    if (ok && notes.length) workbench.showNotice(notes.join(" "), "ok");
    return ok;
  }

  function pasteOffset(
    doc: ClipboardDocument,
    other: boolean,
    options: { atPointer?: boolean; at?: [number, number, number] | null },
  ): [number, number, number] {
    let point = options.at ?? null;
    if (!point && pointer?.overCanvas && placeAtPointer) {
      const moved = !copiedAt || Math.hypot(pointer.x - copiedAt.x, pointer.y - copiedAt.y) > POINTER_PX;
      if (options.atPointer || moved) point = placeAtPointer(pointer.x, pointer.y);
    }
    const working = workingPlane?.() ?? { plane: DEFAULT_FRAME, grid: 0 };
    if (point && doc.box) return pointerShift(doc.box, point, working.plane, working.grid);
    if (other) return [0, 0, 0];
    count += 1;
    return stepShift(STEP_MM * Math.max(0, count), working.plane);
  }

  return { copy, paste, trackPointer, kept: () => kept };
}

export type Clipboard = ReturnType<typeof createClipboard>;

function defaultSystem(): SystemClipboard | null {
  const c = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!c) return null;
  return { writeText: (t) => c.writeText(t), readText: () => c.readText() };
}

let active: Clipboard | null = null;

/** Copy or cut for the view's context menu: the page's one clipboard. */
export function copyParts(cut = false): boolean {
  return active?.copy(cut) ?? false;
}

/** Paste for the view's context menu, at a world point when it gives one. */
export function pasteParts(at: [number, number, number] | null = null): Promise<boolean> {
  return active?.paste({ at }) ?? Promise.resolve(false);
}

/** The clipboard's keys on the page, outside text fields, with no dialog open and no text selected. */
export function watchClipboardKeys(clipboard: Clipboard, target: Window = window): () => void {
  const key = (e: KeyboardEvent) => {
    if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k !== "c" && k !== "x" && k !== "v") return;
    const el = e.target as HTMLElement | null;
    if (el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName))) return;
    if (target.document.querySelector("dialog[open]")) return;
    if (k !== "v" && String(target.getSelection?.() ?? "").length > 0) return;
    if (e.repeat) return e.preventDefault();
    if (k === "v") {
      e.preventDefault();
      void clipboard.paste({ atPointer: e.shiftKey });
    } else if (!e.shiftKey && clipboard.copy(k === "x")) e.preventDefault();
  };
  const move = (e: PointerEvent) => {
    const el = e.target as HTMLElement | null;
    clipboard.trackPointer(e.clientX, e.clientY, el?.tagName === "CANVAS" && !!el.closest(".stage"));
  };
  target.addEventListener("keydown", key);
  target.addEventListener("pointermove", move, { passive: true });
  active = clipboard;
  return () => {
    if (active === clipboard) active = null;
    target.removeEventListener("keydown", key);
    target.removeEventListener("pointermove", move);
  };
}
