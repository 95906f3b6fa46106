import { describe, expect, it } from "vitest";
import { shownEdges, volumeEdges } from "./edges";

const size: [number, number, number] = [256, 256, 256];

describe("build-volume edges", () => {
  it("are twelve, named bottom or top first, then front or back, then left or right", () => {
    expect(
      volumeEdges(...size)
        .map((e) => e.name)
        .sort(),
    ).toEqual(
      [
        "bottom-front",
        "bottom-back",
        "bottom-left",
        "bottom-right",
        "top-front",
        "top-back",
        "top-left",
        "top-right",
        "front-left",
        "front-right",
        "back-left",
        "back-right",
      ].sort(),
    );
  });

  it("hide only the edge between two near sides", () => {
    // In front of the box (y < −128) and above it: front and top are near.
    const shown = shownEdges(size, { position: [110, -190, 300], direction: [0, 0, 0], orthographic: false });
    expect(shown).toHaveLength(11);
    expect(shown).not.toContain("top-front");
    // From the usual 3/4 view, below the top, only the front is near: every edge has a far side.
    expect(shownEdges(size, { position: [110, -190, 120], direction: [0, 0, 0], orthographic: false })).toHaveLength(
      12,
    );
  });

  it("in orthographic follow the view direction", () => {
    const shown = shownEdges(size, { position: [0, 0, 0], direction: [0, 0, -1], orthographic: true });
    expect(shown.sort()).toEqual(["bottom-back", "bottom-front", "bottom-left", "bottom-right"]);
  });
});
