import { describe, expect, it } from "vitest";
import { fitWarning, objectFit } from "./fit";

describe("printer fit of an object", () => {
  it.each([
    ["250 × 180 × 100 on 256³ fits", [250, 180, 100], [256, 256, 256], "fits"],
    ["260 × 200 × 100 on 256³ fits on neither axis", [260, 200, 100], [256, 256, 256], "no"],
    ["200 × 260 × 100 on 300 × 210 × 300 fits only turned", [200, 260, 100], [300, 210, 300], "turned"],
    ["too tall", [10, 10, 257], [256, 256, 256], "no"],
    ["exactly the volume, within the tolerance", [256.0009, 256, 256], [256, 256, 256], "fits"],
    ["just over the tolerance", [256.002, 10, 10], [256, 256, 256], "no"],
  ] as const)("%s", (_name, size, volume, fit) => {
    expect(objectFit([...size], [...volume])).toBe(fit);
  });
});

const bambu = {
  brand: "Bambu Lab",
  name: "A1 mini",
  volumeText: "180 × 180 × 180 mm",
  volume: [180, 180, 180] as [number, number, number],
};
const custom = {
  brand: null,
  name: "Custom",
  volumeText: "300 × 210 × 300 mm",
  volume: [300, 210, 300] as [number, number, number],
};

describe("the fit warning", () => {
  it.each([
    ["one object that fits", [{ name: "A", size: [10, 10, 10] }], bambu, null],
    [
      "one object too big",
      [{ name: "A", size: [200, 10, 10] }],
      bambu,
      {
        text: "Too big for this printer",
        tip: ["200.0 × 10.0 × 10.0 mm doesn't fit the Bambu Lab A1 mini's 180 × 180 × 180 mm build volume."],
      },
    ],
    [
      "one turned on a custom printer",
      [{ name: "A", size: [200, 260, 100] }],
      custom,
      {
        text: "Fits only turned 90°",
        tip: [
          "200.0 × 260.0 × 100.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed.",
        ],
      },
    ],
    [
      "several, one too big and one turned: the too big one is named",
      [
        { name: "Lid", size: [200, 260, 100] },
        { name: "Box", size: [400, 10, 10] },
      ],
      custom,
      {
        text: "“Box” is too big for this printer",
        tip: ["“Box”: 400.0 × 10.0 × 10.0 mm doesn't fit your printer's 300 × 210 × 300 mm build volume."],
      },
    ],
    [
      "several turned",
      [
        { name: "A", size: [200, 260, 100] },
        { name: "B", size: [100, 250, 10] },
      ],
      custom,
      {
        text: "2 objects fit only turned 90°",
        tip: [
          "“A”: 200.0 × 260.0 × 100.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed.",
          "“B”: 100.0 × 250.0 × 10.0 mm fits your printer's 300 × 210 × 300 mm build volume only turned 90° on the bed.",
        ],
      },
    ],
  ] as const)("%s", (_name, objects, printer, expected) => {
    expect(
      fitWarning(
        objects.map((o) => ({ name: o.name, size: [...o.size] as [number, number, number] })),
        printer,
      ),
    ).toEqual(expected);
  });
});
