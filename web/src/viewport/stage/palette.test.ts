import { describe, expect, it } from "vitest";
import { DARK, draftColour, LIGHT, modelColours, readTheme, surfaceOf } from "./palette";

describe("theme colours", () => {
  it("take the built-in sets by data-theme, without it by the bed's luminance", () => {
    expect(readTheme(() => "", "dark")).toEqual({ dark: true, ...DARK });
    expect(readTheme(() => "", "light")).toEqual({ dark: false, ...LIGHT });
    const darkBed = readTheme((v) => (v === "--vp-bed" ? " #222 " : ""), null);
    expect(darkBed).toMatchObject({ dark: true, bed: "#222222", bgTop: DARK.bgTop });
  });

  it("read the variables, refusing what is not a colour; the bed edge falls back to the strong grid", () => {
    const vars: Record<string, string> = { "--vp-grid-strong": "#ABC", "--vp-bg-top": "red", "--selection": "#00FF00" };
    const theme = readTheme((v) => vars[v] ?? "", "light");
    expect(theme).toMatchObject({
      gridStrong: "#aabbcc",
      bedEdge: "#aabbcc",
      bgTop: LIGHT.bgTop,
      selection: "#00ff00",
      ink: LIGHT.ink,
    });
  });
});

describe("filament surfaces", () => {
  it.each([
    ["PETG Translucent", 0.16],
    ["PA12-CF", 0.84],
    ["PA6", 0.5],
    ["Silk PLA", 0.3],
    ["PLA Matte", 0.92],
    ["PETG", 0.34],
    ["TPU 95A", 0.6],
    ["Space", 0.7],
    [undefined, 0.7],
  ])("%s", (name, roughness) => {
    expect(surfaceOf(name).roughness).toBe(roughness);
  });
});

describe("draft colours", () => {
  it("draw an uncoloured draft all in the draft teal", () => {
    expect(modelColours([{ color: "#D28F61" }], true)).toEqual(["#5aa7a0"]);
    expect(modelColours([{ color: "#D28F61" }], false)).toEqual(["#d28f61"]);
  });

  it("mute a saturated red to a pinkish grey of saturation 0.4", () => {
    const hex = draftColour("#FF0000");
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    expect(r).toBeGreaterThan(g);
    expect(r).toBeGreaterThan(b);
    expect((r - Math.min(g, b)) / r).toBeCloseTo(0.4, 1);
  });
});
