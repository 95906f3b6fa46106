// The thumbnail's background, cleared so that a card shows the model on its own colour.
import { describe, expect, it } from "vitest";
import { clearBackground, THUMB_BACKGROUND } from "./thumbnails";

type Rgb = readonly [number, number, number];
const B = THUMB_BACKGROUND;
const INK: Rgb = [38, 52, 50];
const RED: Rgb = [200, 40, 30];
const HALF: Rgb = [137, 146, 142]; // half ink, half background

/** RGBA pixels from rows of colours. */
function picture(rows: Rgb[][]) {
  const px = new Uint8ClampedArray(rows.length * rows[0]!.length * 4);
  rows.flat().forEach((c, i) => px.set([...c, 255], i * 4));
  return { px, width: rows[0]!.length, height: rows.length };
}
const alphas = (px: Uint8ClampedArray) => [...px.filter((_, i) => i % 4 === 3)];

describe("clearing a thumbnail's background", () => {
  it("clears the background round the model and keeps a light patch enclosed by it", () => {
    // A red model outlined in ink, with a patch of the background's colour inside it.
    const { px, width, height } = picture([
      [B, B, B, B, B],
      [B, INK, INK, INK, B],
      [B, INK, B, INK, B],
      [B, INK, RED, INK, B],
      [B, B, B, B, B],
    ]);
    expect(clearBackground(px, width, height)).toBe(true);
    // prettier-ignore
    expect(alphas(px)).toEqual([
      0, 0, 0, 0, 0,
      0, 255, 255, 255, 0,
      0, 255, 255, 255, 0,
      0, 255, 255, 255, 0,
      0, 0, 0, 0, 0,
    ]);
    expect([...px.slice(12 * 4, 12 * 4 + 3)]).toEqual([...B]);
  });

  it("turns the silhouette's blended pixels into ink with the blend's coverage", () => {
    const { px, width, height } = picture([
      [B, B, B, B],
      [B, HALF, RED, B],
      [B, B, B, B],
    ]);
    clearBackground(px, width, height);
    expect([...px.slice(5 * 4, 5 * 4 + 3)]).toEqual([...INK]);
    expect(Math.abs(px[5 * 4 + 3]! - 128)).toBeLessThanOrEqual(1);
    // A model pixel beside the background that is no blend of it with ink keeps its colour.
    expect([...px.slice(6 * 4, 7 * 4)]).toEqual([...RED, 255]);
  });

  it.each<[string, Rgb[][]]>([
    [
      "a photo, whose corners are not the background",
      [
        [RED, B, B],
        [B, INK, B],
        [B, B, B],
      ],
    ],
    ["an empty picture", [[]]],
  ])("leaves %s alone", (_, rows) => {
    const { px, width, height } = picture(rows.length && rows[0]!.length ? rows : [[B]]);
    const before = [...px];
    const changed = clearBackground(px, rows[0]!.length ? width : 0, height);
    expect(changed).toBe(false);
    expect([...px]).toEqual(before);
  });
});
