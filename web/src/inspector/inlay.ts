// Inlays: text or a simple shape coloured 1 mm into a face of a part, as a paint feature. The
// size that fits the face, the feature with its orientation, and where it goes in the recipe.
import { addFeature, allIds, allNames, featureName, findFeature, newId, newName } from "../recipe/tree";
import { effectivePalette, type Feature, type Recipe } from "../recipe/types";

export type InlayKind = "text" | "circle" | "square" | "star";

export interface InlayFace {
  point: [number, number, number];
  normal: [number, number, number];
  /** The face's width and height in mm, when known. */
  size?: [number, number];
}

export interface InlayRequest {
  kind: InlayKind;
  text: string;
  size: number;
  color: string;
  face: InlayFace;
}

export const INLAY_TEXTS = {
  button: "Add inlay…",
  tip: "Color text or a shape into a face of this part (click the face in the view first)",
  selectPart: "Select a part.",
  noFaces: "Holes and intersections have no faces of their own to color.",
  transformed: (name: string) => `“${name}” is turned, scaled or repeated as a whole: add the inlay inside it by hand.`,
  byExpression: (name: string) => `“${name}” is placed by an expression: add the inlay inside it by hand.`,
  notInPalette: "That color is not in the palette.",
  typeText: "Type the text of the inlay.",
  title: "Add inlay",
  intro: "Colors text or a shape 1 mm into a face, flush with it. It prints in its own filament slot.",
  hidden: (name: string) => `Show “${name}” first: hidden parts aren’t in the 3D view.`,
  clickFace: "Click a face of the part in the 3D view, then add the inlay there.",
  noFace: "Click the face in the 3D view first, or choose one of the part’s faces.",
  clicked: "Where you clicked",
  label: (what: string, part: string) => `Add inlay ${what} to "${part}"`,
} as const;

export const INLAY_THICKNESS = 2;
const SNAP_COS = Math.cos((10 * Math.PI) / 180);

/** The size an inlay starts at on a face of w × h mm. */
export function inlaySize(kind: InlayKind, text: string, face: [number, number] | undefined): number {
  if (!face) return 8;
  const [w, h] = face;
  const raw =
    kind === "text"
      ? Math.min((0.8 * w) / (0.62 * Math.max(1, [...text.trim()].length)), 0.6 * h)
      : Math.min(w, h) * 0.5;
  return Math.min(40, Math.max(4, Math.floor(raw * 2) / 2));
}

/** The face normal, snapped to an axis when it lies within 10° of it. */
export function snapNormal(normal: readonly number[]): [number, number, number] {
  const len = Math.hypot(normal[0]!, normal[1]!, normal[2]!) || 1;
  const n = [normal[0]! / len, normal[1]! / len, normal[2]! / len] as [number, number, number];
  let axis = 0;
  for (let i = 1; i < 3; i++) if (Math.abs(n[i]!) > Math.abs(n[axis]!)) axis = i;
  if (Math.abs(n[axis]!) >= SNAP_COS) {
    const out: [number, number, number] = [0, 0, 0];
    out[axis] = Math.sign(n[axis]!);
    return out;
  }
  return n;
}

const r2 = (n: number) => {
  const v = Math.round(n * 100) / 100;
  return v === 0 ? 0 : v;
};

/** The rotation that stands a flat shape's +Z on the normal, or null for none. */
export function inlayRotation(normal: readonly number[]): [number, number, number] | null {
  const n = snapNormal(normal);
  let a: [number, number, number];
  if (Math.abs(n[2]) > 0.999) a = [1, 0, 0];
  else {
    const l = Math.hypot(n[1], n[0]);
    a = [-n[1] / l, n[0] / l, 0];
  }
  const b = [n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]];
  const deg = 180 / Math.PI;
  const rotate: [number, number, number] = [r2(Math.atan2(b[2]!, n[2]) * deg), 0, r2(Math.atan2(a[1], a[0]) * deg)];
  return rotate.every((x) => x === 0) ? null : rotate;
}

const r3 = (n: number) => {
  const v = Math.round(n * 1000) / 1000;
  return v === 0 ? 0 : v;
};

export function inlayFeature(req: InlayRequest): Feature {
  const t = INLAY_THICKNESS;
  const text = req.text.trim();
  let shape: Feature["shape"];
  let name: string;
  switch (req.kind) {
    case "text":
      shape = { kind: "text", text, size: req.size, depth: t };
      name = `Inlay “${[...text].slice(0, 40).join("")}”`;
      break;
    case "circle":
      shape = { kind: "cylinder", radius: req.size / 2, height: t };
      name = "Circle inlay";
      break;
    case "square":
      shape = { kind: "box", size: [req.size, req.size, t] };
      name = "Square inlay";
      break;
    case "star": {
      const outline = Array.from({ length: 10 }, (_, i) => {
        const r = i % 2 === 0 ? req.size / 2 : (0.45 * req.size) / 2;
        const angle = ((90 + 36 * i) * Math.PI) / 180;
        return [r3(r * Math.cos(angle)), r3(r * Math.sin(angle))];
      });
      shape = { kind: "extrude", outline, height: t };
      name = "Star inlay";
      break;
    }
  }
  const feature: Feature = {
    id: "inlay",
    name,
    op: "paint",
    color: req.color,
    at: req.face.point.map(r2),
    shape,
  };
  const rotate = inlayRotation(req.face.normal);
  if (rotate) feature.rotate = rotate;
  return feature;
}

/** Why the part takes no inlay, or null. */
export function inlayProblem(recipe: Recipe, path: string): string | null {
  const feature = findFeature(recipe, path);
  if (!feature) return INLAY_TEXTS.selectPart;
  if (feature.op === "cut" || feature.op === "intersect") return INLAY_TEXTS.noFaces;
  const top = findFeature(recipe, path.split("/")[0]!)!;
  if (top.object === true && top.shape?.kind === "group") {
    const turned = Array.isArray(top.rotate) && top.rotate.some((x) => x !== 0);
    const scaled =
      top.scale !== undefined && top.scale !== 1 && !(Array.isArray(top.scale) && top.scale.every((x) => x === 1));
    if (turned || scaled || top.pattern !== undefined || top.mirror !== undefined || top.mirrorX === true)
      return INLAY_TEXTS.transformed(featureName(top));
  }
  return null;
}

/** The inlay's label: its text in quotes or "a {kind}", then the part. */
export function inlayLabel(recipe: Recipe, path: string, req: Pick<InlayRequest, "kind" | "text">): string {
  const part = findFeature(recipe, path);
  const what = req.kind === "text" ? `"${req.text.trim()}"` : `a ${req.kind}`;
  return INLAY_TEXTS.label(what, part ? featureName(part) : path);
}

/** The recipe with the inlay added to the part, and the inlay's path to select. */
export function addInlay(recipe: Recipe, path: string, req: InlayRequest): { recipe: Recipe; select: string[] } {
  const problem = inlayProblem(recipe, path);
  if (problem) throw new Error(problem);
  if (!effectivePalette(recipe).some((f) => f.id === req.color)) throw new Error(INLAY_TEXTS.notInPalette);
  if (req.kind === "text" && !req.text.trim()) throw new Error(INLAY_TEXTS.typeText);
  const inlay = inlayFeature(req);
  const topId = path.split("/")[0]!;
  const top = findFeature(recipe, topId)!;
  if (top.object !== true) {
    const r = addFeature(recipe, inlay);
    return { recipe: r.recipe, select: r.select ?? [] };
  }
  const ids = allIds(recipe);
  const features = recipe.features ?? [];
  if (top.shape?.kind !== "group") {
    // The separate object becomes a group holding the former part and the inlay.
    const inner = { ...top, id: newId(ids, top.id, 2) };
    delete inner.object;
    delete inner.hidden;
    delete inner.locked;
    // The group sits at the origin, so the former part keeps its placement and the inlay's
    // world position is its position inside the group.
    const inlayId = newId(new Set([...ids, inner.id]), "inlay");
    const group: Feature = {
      id: top.id,
      name: featureName(top),
      op: "add",
      object: true,
      ...(top.hidden === true ? { hidden: true } : {}),
      ...(top.locked === true ? { locked: true } : {}),
      shape: { kind: "group", features: [inner, { ...inlay, id: inlayId }] },
    };
    const next = { ...recipe, features: features.map((f) => (f.id === top.id ? group : f)) };
    return { recipe: next, select: [`${top.id}/${inlayId}`] };
  }
  const at = Array.isArray(top.at) ? top.at : [0, 0, 0];
  if (!at.every((x) => typeof x === "number")) throw new Error(INLAY_TEXTS.byExpression(featureName(top)));
  const local = (inlay.at as number[]).map((x, i) => r2(x - (at[i] as number)));
  const inlayId = newId(ids, "inlay");
  const placed: Feature = { ...inlay, id: inlayId, at: local, name: newName(recipe, inlay.name!, allNames(recipe)) };
  const group: Feature = {
    ...top,
    shape: { ...top.shape, features: [...(top.shape.features ?? []), placed] },
  };
  const next = { ...recipe, features: features.map((f) => (f.id === top.id ? group : f)) };
  return { recipe: next, select: [`${top.id}/${inlayId}`] };
}

/** The faces of a part's bounding box that an inlay can go on. */
export function boxFaces(min: readonly number[], max: readonly number[]): { name: string; face: InlayFace }[] {
  const c = [0, 1, 2].map((i) => (min[i]! + max[i]!) / 2);
  const s = [0, 1, 2].map((i) => max[i]! - min[i]!);
  return [
    { name: "Top face", face: { point: [c[0]!, c[1]!, max[2]!], normal: [0, 0, 1], size: [s[0]!, s[1]!] } },
    { name: "Front face", face: { point: [c[0]!, min[1]!, c[2]!], normal: [0, -1, 0], size: [s[0]!, s[2]!] } },
    { name: "Back face", face: { point: [c[0]!, max[1]!, c[2]!], normal: [0, 1, 0], size: [s[0]!, s[2]!] } },
    { name: "Left face", face: { point: [min[0]!, c[1]!, c[2]!], normal: [-1, 0, 0], size: [s[1]!, s[2]!] } },
    { name: "Right face", face: { point: [max[0]!, c[1]!, c[2]!], normal: [1, 0, 0], size: [s[1]!, s[2]!] } },
  ];
}

/** Where the user clicked on the part, as a face sized by the box face of its normal's axis. */
export function clickedFace(
  clicked: {
    path: string;
    feature: string;
    point: readonly number[];
    normal: readonly number[];
    entry: unknown;
  } | null,
  recipe: Recipe,
  path: string,
  box: { min: readonly number[]; max: readonly number[] } | null,
): InlayFace | null {
  if (!clicked) return null;
  const onPart = clicked.path === path || clicked.feature === path || clicked.feature.startsWith(`${path}/`);
  if (!onPart) return null;
  // A part changed since the click (moved, resized, replaced) no longer has that point.
  if (JSON.stringify(findFeature(recipe, clicked.path)) !== JSON.stringify(clicked.entry)) return null;
  const n = snapNormal(clicked.normal);
  let axis = 0;
  for (let i = 1; i < 3; i++) if (Math.abs(n[i]!) > Math.abs(n[axis]!)) axis = i;
  const face: InlayFace = {
    point: [clicked.point[0]!, clicked.point[1]!, clicked.point[2]!],
    normal: [clicked.normal[0]!, clicked.normal[1]!, clicked.normal[2]!],
  };
  if (box) {
    const s = [0, 1, 2].map((i) => box.max[i]! - box.min[i]!);
    face.size = axis === 0 ? [s[1]!, s[2]!] : axis === 1 ? [s[0]!, s[2]!] : [s[0]!, s[1]!];
  }
  return face;
}
