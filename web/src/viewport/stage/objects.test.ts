import { describe, expect, it } from "vitest";
import { prepareModel } from "../../model/prepare";
import type { DecodedRegion } from "../../model/types";
import { cube, model, region } from "../../testing/models";
import type { SizedObject } from "../../workbench/printers";
import { objectSizes } from "./objects";

type Row = { name: string; regions: DecodedRegion[]; objects: { name: string }[]; expected: SizedObject[] };

const close = (objects: SizedObject[]) =>
  objects.map((o) => ({ name: o.name, size: o.size.map((v) => Math.round(v * 1000) / 1000) }));

describe("objectSizes", () => {
  it.each<Row>([
    {
      name: "one object of one part",
      regions: [region(cube(20))],
      objects: [{ name: "Box" }],
      expected: [{ name: "Box", size: [20, 20, 20] }],
    },
    {
      name: "two parts of one object make one box spanning both",
      regions: [region(cube(10)), region(cube(10, [30, 0, 0]))],
      objects: [{ name: "Pair" }],
      expected: [{ name: "Pair", size: [40, 10, 10] }],
    },
    {
      name: "objects in object order, unnamed ones counted from 1",
      regions: [region(cube(5, [0, 0, 0]), { object: 2 }), region(cube(8), { object: 0 })],
      objects: [{ name: "" }, { name: "Unused" }, { name: "Lid" }],
      expected: [
        { name: "Object 1", size: [8, 8, 8] },
        { name: "Lid", size: [5, 5, 5] },
      ],
    },
  ])("$name", ({ regions, objects, expected }) => {
    const prepared = prepareModel(model(regions, { objects }));
    expect(close(objectSizes(prepared))).toEqual(expected);
  });
});
