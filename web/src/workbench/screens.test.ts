import { describe, expect, it } from "vitest";
import { megabytes, relativeTime, uniqueDesignName } from "./screens";

const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const ago = (s: number) => NOW / 1000 - s;

describe("relativeTime", () => {
  it.each([
    ["a moment", 5, "just now"],
    ["59 s", 59, "just now"],
    ["90 s", 90, "1 min ago"],
    ["59 min", 59 * 60 + 59, "59 min ago"],
    ["an hour", 3600, "1 h ago"],
    ["23 h", 23 * 3600 + 3599, "23 h ago"],
    ["36 h", 36 * 3600, "yesterday"],
    ["two days", 2 * 86400, "2 days ago"],
    ["six days", 6 * 86400 + 3600, "6 days ago"],
  ])("%s ago reads %j", (_name, seconds, text) => {
    expect(relativeTime(ago(seconds), NOW)).toBe(text);
  });

  it("gives the date from a week on", () => {
    expect(relativeTime(ago(8 * 86400), NOW, "en-GB")).toBe("7 Jun");
  });
});

describe("uniqueDesignName", () => {
  it.each([
    ["a free name", "Name tag", ["Box"], "Name tag"],
    ["a taken name", "Name tag", ["Name tag"], "Name tag 2"],
    ["taken in another case, with blanks", "Name tag", ["  name TAG "], "Name tag 2"],
    ["the second number taken too", "Name tag", ["Name tag", "name tag 2"], "Name tag 3"],
    ["a gap is used", "Name tag", ["Name tag", "Name tag 3"], "Name tag 2"],
  ])("%s", (_name, name, names, expected) => {
    expect(uniqueDesignName(name, names)).toBe(expected);
  });
});

describe("megabytes", () => {
  it.each([
    [5_000_000, "4.8 MB"],
    [50_000_000, "48 MB"],
    [0, "0.0 MB"],
    [10 * 1048576 - 1, "10.0 MB"],
    [10 * 1048576, "10 MB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(megabytes(bytes)).toBe(text);
  });
});
