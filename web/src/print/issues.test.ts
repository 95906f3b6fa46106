import { describe, expect, it } from "vitest";
import { issueKind, issuesBadge, mainOwners, printIssues } from "./issues";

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
