import { describe, expect, it } from "vitest";
import { stackPlace } from "./ToastStack";

const win = { width: 1400, height: 860 };

describe("the toast stack's place", () => {
  it.each([
    [
      "centred over the viewport, above the window's edge",
      { left: 264, top: 48, width: 796, height: 782 },
      [],
      { centre: 662, width: 560, bottom: 30 },
    ],
    [
      "above a bottom overlay in the lower half",
      { left: 264, top: 48, width: 796, height: 782 },
      [{ left: 274, top: 800, width: 776, height: 20 }],
      { centre: 662, width: 560, bottom: 70 },
    ],
    [
      "an overlay in the upper half is ignored",
      { left: 264, top: 48, width: 796, height: 782 },
      [{ left: 274, top: 100, width: 776, height: 20 }],
      { centre: 662, width: 560, bottom: 30 },
    ],
    [
      "a narrow viewport keeps 240 px",
      { left: 44, top: 48, width: 200, height: 812 },
      [],
      { centre: 144, width: 240, bottom: 12 },
    ],
    [
      "a middling viewport less 24",
      { left: 0, top: 0, width: 400, height: 860 },
      [],
      { centre: 200, width: 376, bottom: 12 },
    ],
  ])("%s", (_name, viewport, overlays, expected) => {
    expect(stackPlace(viewport, win, overlays)).toEqual(expected);
  });
});
