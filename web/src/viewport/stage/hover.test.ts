import { describe, expect, it } from "vitest";
import type { DecodedModel } from "../../model/types";
import { cube, model, region } from "../../testing/models";
import { hoverLabel } from "./hover";
import type { PickHit } from "./picking";

const palette = [
  { id: "white", name: "Snow White", color: "#FFFFFF" },
  { id: "orange", name: "Ember", color: "#E8702A" },
];
const one = model([region(cube(10))], { palette, objects: [{ name: "Tag" }] });
const regions = model([region(cube(10)), region(cube(4), { filament: 1 })], { palette, objects: [{ name: "Tag" }] });
const objects = model([region(cube(10)), region(cube(4), { object: 1 })], {
  palette,
  objects: [{ name: "Base" }, { name: "" }],
});

const hit = (fields: Partial<PickHit>): PickHit => ({
  region: 0,
  triangle: 0,
  feature: null,
  featureIndex: null,
  object: 0,
  filament: 0,
  point: [0, 0, 0],
  normal: [0, 0, 1],
  distance: 1,
  ...fields,
});

describe("hoverLabel", () => {
  it.each<[string, PickHit | null, DecodedModel, ReturnType<typeof hoverLabel>]>([
    ["nothing under the pointer", null, regions, null],
    [
      "a feature names itself and lights up",
      hit({ feature: "name", featureIndex: 0, filament: 1 }),
      one,
      { text: "name · Ember", target: { feature: "name" } },
    ],
    ["one object of one region: the bare surface says nothing", hit({}), one, null],
    [
      "several regions: the region under the pointer",
      hit({ region: 1, filament: 1 }),
      regions,
      { text: "Tag · Ember", target: { region: 1 } },
    ],
    [
      "an unnamed object of several reads Part",
      hit({ region: 1, object: 1 }),
      objects,
      { text: "Part · Snow White", target: { region: 1 } },
    ],
  ])("%s", (_, h, m, expected) => {
    expect(hoverLabel(h, m)).toEqual(expected);
  });
});
