import { describe, expect, it } from "vitest";
import { issueKind, issuesBadge, mainOwners, printIssues, type PlacedObject } from "./issues";

describe("print issues", () => {
  it.each([
    ["12 cm² of overhangs steeper than 45° need supports.", "overhang", "Show", "Find a better way up"],
    ["Walls as thin as 0.3 mm may not print.", "thin", "Show", null],
    ["Walls thinner than 0.01 mm near “Knob” may not print; 0.8 mm is the minimum.", "thin", "Show", null],
    ["It barely touches the bed: 20 mm² of contact.", "contact", "Suggest", "Lay flat on a face"],
    ["1 part doesn't touch the bed.", "floating", "Show", null],
    ["The model changes color on 40 layers.", "colors", null, null],
    ["Something else entirely.", "other", null, null],
  ])("sorts %j", (text, kind, action, extra) => {
    expect(issueKind(text)).toEqual({ kind, action, extra });
  });

  it("puts the printer-size issues first, names objects only with several, and leaves colour notes out", () => {
    const printer = { name: "Bambu Lab A1 mini", bed: [180, 180, 180] as const };
    const objects = [
      { name: "Arm", size: [300, 20, 20] as [number, number, number] },
      { name: "Arm rest", size: [20, 20, 20] as [number, number, number] },
    ];
    const issues = printIssues(
      [
        "Arm rest: 1 part doesn't touch the bed.",
        "Arm: walls as thin as 0.3 mm may not print.",
        "The model changes color on 4 layers.",
      ],
      objects,
      printer,
    );
    expect(issues.map((i) => [i.kind, i.object, i.action, i.text])).toEqual([
      [
        "size",
        0,
        "Split",
        "Arm: 300.0 × 20.0 × 20.0 mm is too big for the Bambu Lab A1 mini; split it into parts that fit.",
      ],
      ["floating", 1, "Show", "Arm rest: 1 part doesn't touch the bed."],
      ["thin", 0, "Show", "Arm: walls as thin as 0.3 mm may not print."],
    ]);
    expect(printIssues([], [objects[0]!], printer)[0]!.text).toBe(
      "300.0 × 20.0 × 20.0 mm is too big for the Bambu Lab A1 mini; split it into parts that fit.",
    );
  });

  describe("an object off the bed", () => {
    const printer = { name: "Bambu Lab X1 Carbon", bed: [256, 256, 256] as const };
    type V = [number, number, number];
    const box = (name: string, min: V, max: V): PlacedObject => ({
      name,
      size: [max[0] - min[0], max[1] - min[1], max[2] - min[2]],
      min,
      max,
    });
    // A bed wider than deep, on which a long bar fits only turned.
    const wide = { name: "Wide printer", bed: [300, 200, 250] as const };
    // Each row: the object, and the sentence the check gives it alone (none when it is on the bed).
    it.each<[string, PlacedObject, string | null, typeof printer | typeof wide]>([
      ["centred", box("Tag", [-30, -10, 0], [30, 10, 4]), null, printer],
      ["touching the bed's edge", box("Tag", [68, 108, 0], [128, 128, 4]), null, printer],
      [
        "dropped half off the front",
        box("Tag", [-30, -148, 0], [30, -108, 4]),
        "It lies partly outside the bed of the Bambu Lab X1 Carbon; move it onto the bed.",
        printer,
      ],
      [
        "wholly past the right edge",
        box("Tag", [130, -10, 0], [190, 10, 4]),
        "It lies outside the bed of the Bambu Lab X1 Carbon; move it onto the bed.",
        printer,
      ],
      // Only turned does it fit, and turned about its centre it stands on the bed.
      ["fitting turned, centred", box("Bar", [-10, -140, 0], [10, 140, 4]), null, wide],
      [
        "fitting turned, too near an edge to turn",
        box("Bar", [100, -140, 0], [120, 140, 4]),
        "It lies partly outside the bed of the Wide printer; move it onto the bed.",
        wide,
      ],
      ["without bounds while the model is not shown", { name: "Tag", size: [60, 20, 4] }, null, printer],
    ])("%s", (_n, object, sentence, on) => {
      const issues = printIssues([], [object], on);
      expect(issues.map((i) => [i.kind, i.object, i.action, i.text])).toEqual(
        sentence ? [["place", 0, null, sentence]] : [],
      );
    });

    it("names the object with several, and leaves one too big to its size issue", () => {
      const issues = printIssues(
        [],
        [
          box("Base", [-30, -10, 0], [30, 10, 4]),
          box("Lid", [-30, -138, 0], [30, -118, 4]),
          box("Rail", [0, 0, 0], [300, 10, 4]),
        ],
        printer,
      );
      expect(issues.map((i) => [i.kind, i.object, i.text])).toEqual([
        ["place", 1, "Lid: it lies partly outside the bed of the Bambu Lab X1 Carbon; move it onto the bed."],
        [
          "size",
          2,
          "Rail: 300.0 × 10.0 × 4.0 mm is too big for the Bambu Lab X1 Carbon; split it into parts that fit.",
        ],
      ]);
    });
  });

  it("badges a running check and the issue count", () => {
    expect([issuesBadge(true, 3), issuesBadge(false, 1), issuesBadge(false, 2), issuesBadge(false, 0)]).toEqual([
      "Checking the model",
      "1 print issue",
      "2 print issues",
      null,
    ]);
  });

  it("selects the parts owning at least 5 % of the area, largest first", () => {
    expect(
      mainOwners(
        new Map([
          [0, 10],
          [1, 100],
          [2, 4],
          [3, 40],
          [0xffff, 500],
        ]),
      ),
    ).toEqual([1, 3]);
    expect(mainOwners(new Map())).toEqual([]);
  });
});
