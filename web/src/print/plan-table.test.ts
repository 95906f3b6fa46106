import { describe, expect, it } from "vitest";
import type { PrintablePlan, V3 } from "./placement";
import { planTable } from "./plan-table";

const measure = (sizes: V3[], fits: boolean, overhang = 1200, contact = 600) => ({
  overhang,
  contact,
  height: sizes[0]![2],
  sizes,
  fits,
});
const plan = (fields: Partial<PrintablePlan>): PrintablePlan => ({
  turn: null,
  split: null,
  before: measure([[300, 20, 20]], false),
  turned: measure([[300, 20, 20]], false),
  after: measure([[300, 20, 20]], false),
  ...fields,
});
const bed: V3 = [256, 256, 256];

describe("the make-printable table", () => {
  it("compares a cut in two parts that fit", () => {
    const { rows, note } = planTable(
      plan({
        split: {} as PrintablePlan["split"],
        after: measure(
          [
            [156, 20, 20],
            [150, 20, 30],
          ],
          true,
          50,
          900,
        ),
      }),
      "Bambu Lab X1C",
      bed,
    );
    expect(rows.map((r) => [r.label, r.before, r.after])).toEqual([
      ["Overhangs", "12.0 cm²", "50 mm²"],
      ["Touching the bed", "6.0 cm²", "9.0 cm²"],
      ["Height", "20.0 mm", "30.0 mm"],
      ["Fits the Bambu Lab X1C", "No", "Yes, in 2 parts"],
    ]);
    expect(note).toBeNull();
  });

  it.each([
    [
      "a cut with a part still too big",
      {
        split: {} as PrintablePlan["split"],
        after: measure(
          [
            [300, 20, 20],
            [10, 10, 10],
          ],
          false,
        ),
      },
      "No, 1 part still too big",
      "Still too big: cut the parts again in Split for printing.",
    ],
    ["a turn that still doesn't fit", {}, "No", "Too big for the Bambu Lab X1C in one piece."],
  ])("notes %s", (_, fields, fit, line) => {
    const { rows, note } = planTable(plan(fields), "Bambu Lab X1C", bed);
    expect(rows[3]!.after).toBe(fit);
    expect(note).toBe(line);
  });
});
