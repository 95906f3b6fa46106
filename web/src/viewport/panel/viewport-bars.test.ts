// Where the camera row stands against the gizmo's handles: at the top of the view while none lies
// under it, moved down above the bottom line while one does, unless that place is no clearer.
import { describe, expect, it } from "vitest";
import { cameraRowShift } from "./ViewportBars";

describe("the camera row beside the gizmo", () => {
  // A 330 × 30 row at the top right of a view 700 wide; its place above the bottom line is at 760.
  const home = { left: 290, top: 10, right: 620, bottom: 40 };
  const bottom = 760;
  it.each<[string, [number, number][], number]>([
    ["no gizmo", [], 0],
    [
      "handles away from the row",
      [
        [300, 300],
        [450, 420],
      ],
      0,
    ],
    [
      "a ring's point under a button",
      [
        [450, 300],
        [500, 30],
      ],
      750,
    ],
    ["a handle just outside the row, within the margin", [[285, 45]], 750],
    ["a handle 11 px beyond the margin", [[450, 61]], 0],
    [
      "as many handles under the lower place",
      [
        [450, 25],
        [450, 770],
      ],
      0,
    ],
    [
      "fewer handles under the lower place",
      [
        [450, 25],
        [460, 30],
        [450, 770],
      ],
      750,
    ],
  ])("%s", (_, handles, shift) => expect(cameraRowShift(home, bottom, handles)).toBe(shift));
});
