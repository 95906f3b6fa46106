import { describe, expect, it } from "vitest";
import { committedPreviewFor, linkCommittedPreview, previewGeneration, previewRevision } from "./preview";
import { isModelFile, isOutlineFile, isPictureFile, shownFileName, sizeText } from "./files";

describe("preview revision keys", () => {
  it.each([
    { revision: "preview:12", generation: 12 },
    { revision: "preview:0", generation: 0 },
    { revision: "preview:x", generation: null },
    { revision: "preview:", generation: null },
    { revision: "preview:12a", generation: null },
    { revision: "3f2a-preview:1", generation: null },
  ])("$revision", ({ revision, generation }) => {
    expect(previewGeneration(revision)).toBe(generation);
  });

  it("round-trips a generation", () => {
    expect(previewGeneration(previewRevision(41))).toBe(41);
  });

  it("remembers one committed-preview link at a time", () => {
    linkCommittedPreview("p1", "r5", 9);
    expect(committedPreviewFor("p1", "r5")).toBe("p1:preview:9");
    expect(committedPreviewFor("p2", "r5")).toBeNull();
    linkCommittedPreview("p1", "r6", 11);
    expect(committedPreviewFor("p1", "r5")).toBeNull();
    expect(committedPreviewFor("p1", "r6")).toBe("p1:preview:11");
  });
});

describe("file names", () => {
  it.each([
    { path: "C:\\Models\\Lid.STL", model: true, picture: false, outline: false, shown: "Lid.STL" },
    { path: "/home/a/part.3mf", model: true, picture: false, outline: false, shown: "part.3mf" },
    { path: "/home/a/ref.JPEG", model: false, picture: true, outline: false, shown: "ref.JPEG" },
    { path: "/home/a/ref.webp", model: false, picture: true, outline: false, shown: "ref.webp" },
    { path: "D:/art\\logo.Svg", model: false, picture: false, outline: true, shown: "logo.Svg" },
    { path: "/home/a/notes.txt", model: false, picture: false, outline: false, shown: "notes.txt" },
    { path: "plain", model: false, picture: false, outline: false, shown: "plain" },
  ])("$path", ({ path, model, picture, outline, shown }) => {
    expect([isModelFile(path), isPictureFile(path), isOutlineFile(path), shownFileName(path)]).toEqual([
      model,
      picture,
      outline,
      shown,
    ]);
  });

  it("shows a size with one decimal per axis", () => {
    expect(sizeText([12, 8.45, 3.06])).toBe("12.0 × 8.4 × 3.1 mm");
  });
});
