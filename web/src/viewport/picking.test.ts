import { describe, expect, it } from "vitest";
import { prepareModel } from "../model/prepare";
import { cube, model, region } from "../testing/models";
import { featureMatches, highlightIndex } from "./picking";

describe("highlight targets", () => {
  it("match a feature and the features inside it, not a longer name", () => {
    expect(featureMatches("a", "a")).toBe(true);
    expect(featureMatches("a/b", "a")).toBe(true);
    expect(featureMatches("ab", "a")).toBe(false);
  });

  it("cover a feature's triangles, or all of a region or object", () => {
    const m = model([region(cube(), { features: [0, 0, 1, 1, 2, 2, 2, 2, 65535, 65535, 65535, 65535] })], {
      features: ["a", "a/b", "ab"],
    });
    const [part] = prepareModel(m).parts;
    expect(highlightIndex(part, m, [{ feature: "a" }])).toHaveLength(12);
    expect(highlightIndex(part, m, [{ feature: 2 }])).toHaveLength(12);
    expect(highlightIndex(part, m, [{ feature: "a/b" }])).toHaveLength(6);
    expect(highlightIndex(part, m, [{ object: 0 }])).toHaveLength(36);
    expect(highlightIndex(part, m, [{ region: 1 }])).toHaveLength(0);
  });
});
