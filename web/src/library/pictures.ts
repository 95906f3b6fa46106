// The tiles' pictures on demand: each item's scene from its own features, drawn in timer slices
// of at most 12 ms, 16 ms apart, and cached per item and variant as PNG URLs. A picture's
// drawing stops between pieces and goes on in the next slice; its PNG is encoded by the browser
// outside the slices (one drawn at once for a drag is a data URL).
import { useEffect, useState } from "react";
import { dimensionValues } from "../recipe/check";
import { placementMatrix } from "../recipe/transform";
import { featureMeshSteps, type FeatureMesh, type Point } from "../recipe/mesh";
import type { LibraryItem } from "../recipe/library";
import type { Recipe } from "../recipe/types";
import { pictureSteps, type Picture, type PieceLimit } from "./picture";
import { SliceRunner, type Piece } from "./slices";
import { runToEnd } from "../recipe/steps";

const SLICE_MS = 12;
/** What a slice plans to fill: the rest of the bound is kept for pieces that run longer than
 * their estimate, and for the page being held off the processor in the middle of one. */
const PLAN_MS = 8;
const GAP_MS = 16;
/** A piece's intended length: short beside the slice, so that little of a slice goes unused. */
const PIECE_MS = 1;

const PICTURE_RECIPE: Recipe = {
  version: 3,
  title: "Picture",
  palette: [
    { id: "main", name: "main", color: "#D28F61" },
    { id: "accent", name: "Accent", color: "#F2C230" },
  ],
  features: [],
};

/** Items drawn flat on the bed are stood up to face the viewer. */
const FLAT = new Set(["text", "engraved-text", "heart", "arrow", "badge", "lightning", "keychain-tag"]);

export function pictureScene(item: LibraryItem, variant: string | null): FeatureMesh[] {
  return runToEnd(sceneSteps(item, variant));
}

/** The scene made in pieces: the item's features, then each shape's mesh, a piece of its own
 * whose cost is learnt per kind of shape (a spring's mesh costs many boxes'). */
function* sceneSteps(item: LibraryItem, variant: string | null): Generator<Piece, FeatureMesh[]> {
  yield { kind: "make", units: 1 };
  const made = item.make({ variant, depth: 12, prefix: "icon", name: item.name, recipe: PICTURE_RECIPE });
  const values = {
    ...dimensionValues(PICTURE_RECIPE),
    ...Object.fromEntries((made.parameters ?? []).map((p) => [p.id, p.value as number])),
  };
  const meshes = featureMeshSteps(made.features, values, "main");
  let r = meshes.next();
  for (; !r.done; r = meshes.next()) yield { kind: `mesh ${r.value}`, units: 1 };
  if (!FLAT.has(item.id)) return r.value;
  const m = placementMatrix({ at: [0, 0, 0], rotate: [90, 0, 45], scale: [1, 1, 1] });
  const turn = (p: Point): Point => [
    m[0]! * p[0] + m[1]! * p[1] + m[2]! * p[2],
    m[4]! * p[0] + m[5]! * p[1] + m[6]! * p[2],
    m[8]! * p[0] + m[9]! * p[1] + m[10]! * p[2],
  ];
  return r.value.map((f) => ({ ...f, mesh: { ...f.mesh, points: f.mesh.points.map(turn) } }));
}

/** One canvas for every picture's encoding: a new canvas and context for each would be more
 * garbage and setup than the encoding itself. */
let encoder: { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } | null = null;

function onCanvas(picture: Picture): HTMLCanvasElement | null {
  if (!encoder) {
    const canvas = document.createElement("canvas");
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    encoder = { canvas, ctx };
  }
  const { canvas, ctx } = encoder;
  if (canvas.width !== picture.width) canvas.width = picture.width;
  if (canvas.height !== picture.height) canvas.height = picture.height;
  ctx.putImageData(new ImageData(picture.data, picture.width, picture.height), 0, 0);
  return canvas;
}

export function pictureDataUrl(picture: Picture): string | null {
  try {
    const url = onCanvas(picture)?.toDataURL("image/png") ?? null;
    return url?.startsWith("data:image/png") ? url : null;
  } catch {
    return null;
  }
}

/** The picture as a PNG, encoded by the browser in its own time rather than in a slice. */
function encodePicture(picture: Picture, done: (url: string | null) => void) {
  try {
    const canvas = onCanvas(picture);
    if (!canvas) return done(null);
    if (typeof canvas.toBlob !== "function") return done(pictureDataUrl(picture));
    // The canvas is copied when asked, so the next picture may use it at once.
    canvas.toBlob((blob) => done(blob?.type === "image/png" ? URL.createObjectURL(blob) : null), "image/png");
  } catch {
    done(null);
  }
}

const cache = new Map<string, string | null>();
const waiting = new Map<string, Set<() => void>>();
const queued = new Set<string>();
let timer: ReturnType<typeof setTimeout> | null = null;
const runner = new SliceRunner<Picture | null>(PLAN_MS, () => performance.now());

/** Slices run so far: their longest and total work, how many ran past the bound, and the
 * longest piece of each kind, for the benchmark. When the benchmark sets `stamp`, each slice
 * also leaves a numbered stamp in a Chromium trace and its length in `lengths`, so that the
 * trace's own timing of the slice (its processor time too) can be matched to the runner's. */
export const sliceStats = {
  longest: 0,
  total: 0,
  slices: 0,
  over: 0,
  pieces: {} as Record<string, number>,
  stamp: false,
  lengths: [] as number[],
};
// The panels benchmark reads them from the page.
(globalThis as { __quillmereSlices?: typeof sliceStats }).__quillmereSlices = sliceStats;

const keyOf = (item: LibraryItem, variant: string | null) => `${item.id}:${variant ?? ""}`;

/** One picture's drawing as pieces of work: the scene's, then the renderer's. */
export function* pictureWork(item: LibraryItem, variant: string | null, limit?: PieceLimit): Generator<Piece, Picture> {
  return yield* pictureSteps(yield* sceneSteps(item, variant), limit);
}

function finish(key: string, url: string | null) {
  cache.set(key, url);
  for (const tell of waiting.get(key) ?? []) tell();
  waiting.delete(key);
}

function runSlice() {
  timer = null;
  const started = performance.now();
  if (sliceStats.stamp) console.timeStamp(`tile slice ${sliceStats.slices}`);
  const spent = runner.runSlice();
  if (sliceStats.stamp) sliceStats.lengths.push(spent);
  sliceStats.longest = Math.max(sliceStats.longest, spent);
  sliceStats.total += spent;
  sliceStats.slices += 1;
  if (spent > SLICE_MS) sliceStats.over += 1;
  sliceStats.pieces = Object.fromEntries(runner.longest);
  // Slices start 16 ms apart: a wait of 16 ms after each one's end would leave the page idle
  // for most of the time while tiles stand empty.
  if (runner.pending) timer = setTimeout(runSlice, Math.max(0, GAP_MS - (performance.now() - started)));
}

/** Asks for a picture; `ready` hears once it is drawn. */
export function requestPicture(
  item: LibraryItem,
  variant: string | null,
  ready: () => void,
): string | null | undefined {
  const key = keyOf(item, variant);
  if (cache.has(key)) return cache.get(key);
  let set = waiting.get(key);
  if (!set) waiting.set(key, (set = new Set()));
  set.add(ready);
  if (!queued.has(key)) {
    queued.add(key);
    runner.add({
      work: pictureWork(item, variant, (kind, most) => runner.unitsWithin(kind, PIECE_MS, most)),
      done: (picture) => {
        const settle = (url: string | null) => {
          queued.delete(key);
          // A drag may have drawn it meanwhile.
          if (!cache.has(key)) finish(key, url);
        };
        if (picture) encodePicture(picture, settle);
        else settle(null);
      },
    });
  }
  timer ??= setTimeout(runSlice, 0);
  return undefined;
}

/** A picture at once (a drag needs it now). */
export function pictureNow(item: LibraryItem, variant: string | null): string | null {
  const key = keyOf(item, variant);
  if (!cache.has(key)) {
    let url: string | null = null;
    try {
      const work = pictureWork(item, variant);
      for (let r = work.next(); ; r = work.next())
        if (r.done) {
          url = pictureDataUrl(r.value);
          break;
        }
    } catch {
      url = null;
    }
    finish(key, url);
  }
  return cache.get(key) ?? null;
}

export function useTilePicture(item: LibraryItem, variant: string | null): string | null {
  const key = keyOf(item, variant);
  const [shown, setShown] = useState<string | null | undefined>(() => cache.get(key));
  useEffect(() => {
    const tell = () => setShown(cache.get(key));
    const got = requestPicture(item, variant, tell);
    if (got !== undefined) setShown(got);
    return () => void waiting.get(key)?.delete(tell);
  }, [item, variant, key]);
  return shown ?? null;
}
