import { describe, expect, it } from "vitest";
import type { ProjectView } from "../api/types";
import { cleanName, foldText, listedDesigns, matchesSearch } from "./designs";

const view = (id: string, name: string, revisionCount = 0): ProjectView =>
  ({
    id,
    name,
    revision: null,
    revisionNumber: 0,
    revisionCount,
    epoch: 0,
    recipe: {},
    messages: [],
  }) as unknown as ProjectView;

describe("design search", () => {
  it.each([
    ["é finds e", "Café stand", "cafe", true],
    ["e finds é", "Cafe stand", "café", true],
    ["case", "Plant POT", "pot", true],
    ["substring in the middle", "Wall hook", "ll h", true],
    ["no match", "Wall hook", "box", false],
    ["ß stays itself", "Straße", "strasse", false],
    ["blank search matches", "Anything", "  ", true],
  ])("%s", (_name, name, search, expected) => {
    expect(matchesSearch(name, search)).toBe(expected);
  });

  it("folds combining marks away", () => {
    expect(foldText("ÅNGSTRÖM")).toBe("angstrom");
  });
});

describe("listed designs", () => {
  const projects = [
    { id: "a", name: "Untitled model", updated: 30 },
    { id: "b", name: "Box", updated: 10 },
    { id: "c", name: "Hook", updated: 20 },
  ];
  it("sorts newest first", () => {
    expect(listedDesigns(projects, null, "home", "").map((p) => p.id)).toEqual(["a", "c", "b"]);
  });
  it("leaves the kept untouched design out of the home list, not the popover", () => {
    expect(listedDesigns(projects, view("a", "Untitled model"), "home", "").map((p) => p.id)).toEqual(["c", "b"]);
    expect(listedDesigns(projects, view("a", "Untitled model"), "menu", "").map((p) => p.id)).toEqual(["a", "c", "b"]);
  });
  it("keeps an open untitled design that has revisions", () => {
    expect(listedDesigns(projects, view("a", "Untitled model", 2), "home", "")).toHaveLength(3);
  });
});

describe("cleanName", () => {
  it.each([
    ["runs of blanks", "  My   new\tname ", "Old", "My new name"],
    ["empty", "   ", "Old", null],
    ["unchanged", " Old ", "Old", null],
  ])("%s", (_name, text, current, expected) => {
    expect(cleanName(text, current)).toBe(expected);
  });
});
