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

const view = { left: 264, top: 48, width: 796, height: 782 };
const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });

describe("the toast stack between top overlays", () => {
  it.each([
    ["an overlay it does not meet leaves it centred", [box(276, 60, 776, 30)], { centre: 662, width: 560, bottom: 30 }],
    [
      "an overlay on the left moves it right and narrows it",
      [box(276, 700, 300, 60)],
      { centre: 812, width: 472, bottom: 30 },
    ],
    [
      "overlays on both sides narrow it to the room between",
      [box(276, 700, 324, 60), box(900, 700, 148, 60)],
      { centre: 750, width: 300, bottom: 30 },
    ],
    [
      "less than 240 px between them leaves it centred",
      [box(276, 700, 324, 60), box(800, 700, 248, 60)],
      { centre: 662, width: 560, bottom: 30 },
    ],
    [
      "a second try avoids an overlay the first move met",
      [box(276, 700, 300, 60), box(960, 800, 40, 20)],
      { centre: 768, width: 384, bottom: 30 },
    ],
    [
      "gaps of which none holds 240 px leave it centred",
      [box(276, 700, 100, 60), box(500, 700, 100, 60), box(700, 700, 100, 60), box(860, 700, 60, 60)],
      { centre: 662, width: 560, bottom: 30 },
    ],
    [
      "an overlay above the stack's band is not met",
      [box(276, 600, 776, 129)],
      { centre: 662, width: 560, bottom: 30 },
    ],
  ])("%s", (_name, topOverlays, expected) => {
    expect(stackPlace(view, win, [], { height: 100, topOverlays })).toEqual(expected);
  });
});

describe("the toast stack around a modal dialog", () => {
  it.each([
    ["right below a small dialog", box(500, 300, 400, 200), [], { centre: 700, width: 560, bottom: 252 }],
    [
      "right above a tall dialog with no room below",
      box(500, 150, 400, 650),
      [],
      { centre: 700, width: 560, bottom: 718 },
    ],
    [
      "a full-window dialog: at the top edge when it is free",
      box(16, 16, 1368, 828),
      [box(900, 800, 100, 40)],
      { centre: 700, width: 560, bottom: 748 },
    ],
    [
      "a full-window dialog: at the bottom edge when the top is taken",
      box(16, 16, 1368, 828),
      [box(600, 30, 200, 30)],
      { centre: 700, width: 560, bottom: 12 },
    ],
    [
      "both edges taken: the first free place scanning up from the bottom",
      box(16, 16, 1368, 828),
      [box(600, 30, 200, 30), box(900, 800, 100, 40)],
      { centre: 700, width: 560, bottom: 60 },
    ],
    [
      "controls beside the stack's width do not count",
      box(16, 16, 1368, 828),
      [box(30, 20, 100, 30), box(1200, 800, 100, 40)],
      { centre: 700, width: 560, bottom: 748 },
    ],
    [
      "a dialog near the right edge keeps it in the window",
      box(1000, 300, 390, 200),
      [],
      { centre: 1108, width: 560, bottom: 252 },
    ],
  ])("%s", (_name, dialogBox, controls, expected) => {
    expect(stackPlace(view, win, [], { height: 100, dialog: { box: dialogBox, controls } })).toEqual(expected);
  });

  it("a dialog outranks the top overlays", () => {
    const dialog = { box: box(500, 300, 400, 200), controls: [] };
    expect(stackPlace(view, win, [], { height: 100, topOverlays: [box(276, 500, 776, 200)], dialog })).toEqual({
      centre: 700,
      width: 560,
      bottom: 252,
    });
  });
});

describe("the toast stack beside the lesson's cards", () => {
  it.each([
    ["a card away from its band leaves it", [box(300, 100, 320, 150)], { centre: 662, width: 560, bottom: 30 }],
    [
      "a card at the right of its band: beside it, narrowed",
      [box(700, 630, 320, 210)],
      { centre: 488, width: 424, bottom: 30 },
    ],
    [
      "a card in the middle with no room beside it: above it",
      [box(502, 558, 320, 294)],
      { centre: 662, width: 560, bottom: 312 },
    ],
  ])("%s", (_name, cards, expected) => {
    expect(stackPlace(view, win, [], { height: 100, cards })).toEqual(expected);
  });
});
