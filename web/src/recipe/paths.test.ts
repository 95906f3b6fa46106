import { describe, expect, it } from "vitest";
import { featurePaths, parentPath } from "./paths";
import type { Feature } from "./types";

const part = (id: string): Feature => ({ id, op: "add" });
const group = (id: string, parts: Feature[]): Feature => ({ id, op: "add", shape: { kind: "group", features: parts } });

describe("recipe paths", () => {
  it("lists every feature depth first, a group before its parts", () => {
    const recipe = {
      title: "Lid",
      features: [part("base"), group("lid", [part("top"), group("knob", [part("cap")])]), part("hole")],
    };
    expect([...featurePaths(recipe).keys()]).toEqual(["base", "lid", "lid/top", "lid/knob", "lid/knob/cap", "hole"]);
  });

  it.each([
    { path: "lid/knob/cap", parent: "lid/knob" },
    { path: "lid", parent: null },
  ])("the parent of $path", ({ path, parent }) => {
    expect(parentPath(path)).toBe(parent);
  });
});
