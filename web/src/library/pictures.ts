// The tiles' pictures on demand: each item's scene from its own features, drawn in timer slices
// of at most 12 ms, 16 ms apart, cached per item and variant as PNG data URLs.
import { useEffect, useState } from "react";
import { dimensionValues } from "../recipe/check";
import { placementMatrix } from "../recipe/transform";
import { featureMeshes, type FeatureMesh, type Point } from "../recipe/mesh";
import type { LibraryItem } from "../recipe/library";
import type { Recipe } from "../recipe/types";
import { pictureSteps, type Picture } from "./picture";

const SLICE_MS = 12;
const GAP_MS = 16;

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
  const made = item.make({ variant, depth: 12, prefix: "icon", name: item.name, recipe: PICTURE_RECIPE });
  const values = {
    ...dimensionValues(PICTURE_RECIPE),
    ...Object.fromEntries((made.parameters ?? []).map((p) => [p.id, p.value as number])),
  };
  const meshes = featureMeshes(made.features, values, "main");
  if (!FLAT.has(item.id)) return meshes;
  const m = placementMatrix({ at: [0, 0, 0], rotate: [90, 0, 45], scale: [1, 1, 1] });
  const turn = (p: Point): Point => [
    m[0]! * p[0] + m[1]! * p[1] + m[2]! * p[2],
    m[4]! * p[0] + m[5]! * p[1] + m[6]! * p[2],
    m[8]! * p[0] + m[9]! * p[1] + m[10]! * p[2],
  ];
  return meshes.map((f) => ({ ...f, mesh: { ...f.mesh, points: f.mesh.points.map(turn) } }));
}

export function pictureDataUrl(picture: Picture): string | null {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = picture.width;
    canvas.height = picture.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.putImageData(new ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height), 0, 0);
    const url = canvas.toDataURL("image/png");
    return url.startsWith("data:image/png") ? url : null;
  } catch {
    return null;
  }
}

type Job = { key: string; item: LibraryItem; variant: string | null; steps: Generator<void, Picture> | null };

const cache = new Map<string, string | null>();
const waiting = new Map<string, Set<() => void>>();
const queue: Job[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let longestStep = 0;

/** Slices run so far: their longest and total work, for the benchmark. */
export const sliceStats = { longest: 0, total: 0, slices: 0 };
// The panels benchmark reads them from the page.
(globalThis as { __quillmereSlices?: typeof sliceStats }).__quillmereSlices = sliceStats;

const keyOf = (item: LibraryItem, variant: string | null) => `${item.id}:${variant ?? ""}`;

function finish(job: Job, picture: Picture | null) {
  cache.set(job.key, picture ? pictureDataUrl(picture) : null);
  for (const tell of waiting.get(job.key) ?? []) tell();
  waiting.delete(job.key);
}

function runSlice() {
  timer = null;
  const start = performance.now();
  // A step starts only when the longest step seen so far still fits in the slice, so that
  // the slice ends within its bound rather than one step past it.
  let now = start;
  while (queue.length && now - start + longestStep <= SLICE_MS) {
    const job = queue[0]!;
    try {
      job.steps ??= pictureSteps(pictureScene(job.item, job.variant));
      const r = job.steps.next();
      if (r.done) {
        queue.shift();
        finish(job, r.value);
      }
    } catch {
      queue.shift();
      finish(job, null);
    }
    const after = performance.now();
    // A step longer than the whole slice cannot be told apart from the page being descheduled;
    // counting it would stall the queue at one step per slice.
    longestStep = Math.max(longestStep, Math.min(after - now, SLICE_MS / 2));
    now = after;
  }
  const spent = now - start;
  sliceStats.longest = Math.max(sliceStats.longest, spent);
  sliceStats.total += spent;
  sliceStats.slices += 1;
  if (queue.length) timer = setTimeout(runSlice, GAP_MS);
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
  if (!queue.some((j) => j.key === key)) queue.push({ key, item, variant, steps: null });
  timer ??= setTimeout(runSlice, 0);
  return undefined;
}

/** A picture at once (a drag needs it now). */
export function pictureNow(item: LibraryItem, variant: string | null): string | null {
  const key = keyOf(item, variant);
  if (!cache.has(key)) {
    let picture: Picture | null = null;
    try {
      const steps = pictureSteps(pictureScene(item, variant));
      for (let r = steps.next(); ; r = steps.next())
        if (r.done) {
          picture = r.value;
          break;
        }
    } catch {
      picture = null;
    }
    finish({ key, item, variant, steps: null }, picture);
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
