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
