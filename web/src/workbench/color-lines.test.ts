// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { createColorLines, lineColorNames, pageLanguage, readColorLines } from "./color-lines";
import { isGenericColorName } from "../recipe/filament";

const answer = [
  {
    name: "Bambu PLA Basic",
    material: "PLA",
    colors: [
      { name: "Jade White", color: "#ffffff" },
      { name: "Bad", color: "red" },
    ],
  },
  { name: "Bambu PETG HF", material: "PETG", colors: [{ name: "Forest Green", color: "39541A" }] },
  { name: "Empty", material: "PLA", colors: [] },
];

afterEach(() => document.documentElement.removeAttribute("lang"));

describe("Bambu Studio's colour lines", () => {
  it("keeps named colours that normalise and drops lines left empty", () => {
    expect(readColorLines(answer)).toEqual([
      { name: "Bambu PLA Basic", material: "PLA", colors: [{ name: "Jade White", color: "#FFFFFF" }] },
      { name: "Bambu PETG HF", material: "PETG", colors: [{ name: "Forest Green", color: "#39541A" }] },
    ]);
    expect(readColorLines([])).toEqual([]);
  });

  it("makes every colour name of the lines generic", () => {
    const names = lineColorNames(readColorLines(answer));
    expect(isGenericColorName("Forest Green", names)).toBe(true);
    expect(isGenericColorName("Forest Green")).toBe(false);
  });

  it("asks once per path, in the page's language, and gives none without a path or on failure", async () => {
    const asked: (string | null | undefined)[] = [];
    let fail = false;
    const client = {
      bambuColors: async (lang?: string | null) => {
        asked.push(lang);
        if (fail) throw new Error("Bambu Studio isn't installed.");
        return answer;
      },
    };
    document.documentElement.lang = "de-DE";
    const { colorLines } = createColorLines(client as never);
    expect(await colorLines(null)).toEqual([]);
    expect(await colorLines("/opt/bambu")).toHaveLength(2);
    expect(await colorLines("/opt/bambu")).toHaveLength(2);
    fail = true;
    expect(await colorLines("/opt/other")).toEqual([]);
    expect(asked).toEqual(["de-DE", "de-DE"]);
  });

  it("takes the document's language, else the browser's", () => {
    document.documentElement.lang = "fr";
    expect(pageLanguage()).toBe("fr");
    document.documentElement.removeAttribute("lang");
    expect(pageLanguage()).toBe(navigator.language || "en");
  });
});
