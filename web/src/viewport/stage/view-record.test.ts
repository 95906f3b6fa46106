import { describe, expect, it } from "vitest";
import { DEFAULT_VIEW } from "./view";
import { noteLength, parseView } from "./view-record";

describe("the stored view read back", () => {
  it.each([
    ["nothing stored", null, {}],
    ["not JSON", "{", {}],
    ["not an object", "[1]", {}],
    ["a layer height off the list", '{"layers":{"height":0.3}}', {}],
    ["a listed layer height", '{"layers":{"height":0.12}}', { layers: { height: 0.12, at: 0.5 } }],
    ["an overhang below the range", '{"overhang":12.6}', { overhang: 20 }],
    ["an overhang rounded", '{"overhang":44.6}', { overhang: 45 }],
    ["an overhang above the range", '{"overhang":95}', { overhang: 80 }],
    ["a section position above 1", '{"section":{"at":3}}', { section: { axis: "y", at: 1, flip: false } }],
    ["an unknown axis", '{"section":{"axis":"w","flip":true}}', { section: { axis: "y", at: 0.5, flip: true } }],
    ["an unknown mode", '{"mode":"photo"}', {}],
    ["a known mode and look", '{"mode":"xray","look":"flat"}', { mode: "xray", look: "flat" }],
    ["edges that are not a boolean", '{"edges":"no"}', {}],
    ["explode below 0", '{"explode":-2}', { explode: 0 }],
    ["a non-finite number", '{"explode":"1"}', {}],
  ])("%s", (_name, text, expected) => {
    expect(parseView(text)).toEqual({ ...DEFAULT_VIEW, ...expected });
  });
});

describe("note lengths", () => {
  it.each([
    [12.345, "12.35 mm"],
    [99.994, "99.99 mm"],
    [100, "100.0 mm"],
    [123.45, "123.5 mm"],
  ])("%d reads %j", (mm, text) => {
    expect(noteLength(mm)).toBe(text);
  });
});
