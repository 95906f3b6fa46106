// Small recipe features for the page's tests: a 10 mm cube and a group around given parts.
import type { Feature } from "../recipe/types";

export const box = (id: string, extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "box", size: [10, 10, 10] },
  ...extra,
});

export const group = (id: string, features: Feature[], extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "group", features },
  ...extra,
});

/** A group that was scaled, turned and coloured, around a box and a cylinder: edits that move
 * or cut parts must keep its look. */
export const stand = (id: string, extra: Partial<Feature> = {}) =>
  group(
    id,
    [
      box(`${id}_base`, { at: [0, 0, 5] }),
      { id: `${id}_post`, op: "add", at: [0, 0, 15], shape: { kind: "cylinder", radius: 2, height: 20 } },
    ],
    { scale: 2, rotate: [0, 0, 30], color: "red", at: [5, -3, 0], ...extra },
  );
