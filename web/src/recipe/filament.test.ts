import { converter, differenceCiede2000 } from "culori";
import { describe, expect, it } from "vitest";
import {
  applyTrays,
  assign,
  colorWarnings,
  compareMaterials,
  deltaE,
  density,
  distanceCategory,
  FILAMENT_CATALOGUE,
  fromHsv,
  hsvOf,
  labOf,
  materialFamily,
  matchTrays,
  normalizeAms,
  normalizeColorText,
  readRecentColors,
  rememberColor,
  suggestColor,
  trayList,
  type Ams,
} from "./filament";
import type { Recipe } from "./types";
import { colorUses } from "./palette";

let seed = 17;
const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
const randomHex = () =>
  `#${[0, 1, 2]
    .map(() =>
      Math.floor(random() * 256)
        .toString(16)
        .padStart(2, "0"),
    )
    .join("")}`;

describe("colour texts", () => {
  it.each<[string, string | null]>([
    ["f80", "#FF8800"],
    ["#f80", "#FF8800"],
    ["12ab9C", "#12AB9C"],
    ["#12345678", "#123456"],
    ["#12345", null],
    ["#GGGGGG", null],
    ["  #abcdef ", "#ABCDEF"],
    ["", null],
  ])("normalizeColorText(%s)", (text, out) => {
    expect(normalizeColorText(text)).toBe(out);
  });

  it("goes round HSV", () => {
    for (let i = 0; i < 200; i++) {
      const hex = randomHex().toUpperCase();
      const [h, s, v] = hsvOf(hex);
      expect(fromHsv(h, s, v)).toBe(hex);
    }
    expect(hsvOf("#FF0000")).toEqual([0, 1, 1]);
    expect(hsvOf("#00FF00")[0]).toBe(120);
  });
});

describe("colour distance", () => {
  const oracle = differenceCiede2000();
  const lab = converter("lab65");

  // The oracle converts with the CSS matrix and a D65 white from its chromaticities, which differ
  // from ours in the fifth digit; the colour difference itself is compared on the same Lab values.
  it("agrees with the oracle package on random pairs", () => {
    const asLab = (v: number[]) => ({ mode: "lab65" as const, l: v[0]!, a: v[1]!, b: v[2]! });
    for (let i = 0; i < 500; i++) {
      const [a, b] = [labOf(randomHex()), labOf(randomHex())];
      expect(Math.abs(deltaE(a, b) - oracle(asLab(a), asLab(b)))).toBeLessThan(1e-6);
    }
    for (let i = 0; i < 200; i++) {
      // Near-equal and near-grey pairs walk the formula's hue branches.
      const a = [random() * 100, (random() - 0.5) * 4, (random() - 0.5) * 4];
      const b = [a[0]! + random() * 2, a[1]! + (random() - 0.5) * 2, a[2]! + (random() - 0.5) * 2];
      expect(Math.abs(deltaE(a, b) - oracle(asLab(a), asLab(b)))).toBeLessThan(1e-6);
    }
  });

  it("agrees on CIELAB within the two white points' difference", () => {
    for (let i = 0; i < 200; i++) {
      const hex = randomHex();
      const mine = labOf(hex);
      const theirs = lab(hex);
      expect(Math.abs(mine[0] - theirs.l)).toBeLessThan(0.05);
      expect(Math.abs(mine[1] - theirs.a)).toBeLessThan(0.05);
      expect(Math.abs(mine[2] - theirs.b)).toBeLessThan(0.05);
    }
    const red = labOf("#FF0000");
    [53.2408, 80.0925, 67.2032].forEach((v, i) => expect(red[i]).toBeCloseTo(v, 3));
    labOf("#FFFFFF").forEach((v, i) => expect(v).toBeCloseTo([100, 0, 0][i]!, 3));
  });

  it.each<[string, string, string]>([
    ["#FFFFFF", "#FEFEFE", "same"],
    ["#C12E1F", "#FF6A13", "different"],
    ["#C12E1F", "#C12E1F", "same"],
  ])("%s and %s are %s", (a, b, category) => {
    expect(distanceCategory(deltaE(a, b))).toBe(category);
  });

  it.each<[number, string]>([
    [1.99, "same"],
    [2, "close"],
    [5.99, "close"],
    [6, "similar"],
    [15, "similar"],
    [15.01, "different"],
  ])("distanceCategory(%s)", (d, c) => {
    expect(distanceCategory(d)).toBe(c);
  });
});

describe("materials", () => {
  it.each<[string | null, string | null, number]>([
    ["PLA", "PLA", 1.24],
    ["PLA Matte", "PLA", 1.32],
    ["pla-cf", "PLA", 1.22],
    ["PA12", "PA", 1.14],
    ["PET", "PETG", 1.27],
    ["PETG-CF", "PETG", 1.25],
    ["pet-cf", "PETG", 1.27],
    ["PA6-CF", "PA", 1.14],
    ["PAHT-CF", "PAHT", 1.24],
    ["  TPU 95A ", "TPU", 1.22],
    ["PLA+", "PLA+", 1.24],
    ["PLA+ Silk", "PLA+", 1.24],
    ["", null, 1.24],
    ["   ", null, 1.24],
    [null, null, 1.24],
  ])("%s", (material, family, g) => {
    expect(materialFamily(material)).toBe(family);
    expect(density(material)).toBe(g);
  });
  it("compares families", () => {
    expect(compareMaterials("PLA Silk", "PLA")).toBe("same");
    expect(compareMaterials("PETG", "PLA")).toBe("different");
    expect(compareMaterials("", "PLA")).toBe("unknown");
  });
});

describe("catalogue and suggestions", () => {
  it("has the colours in order with their materials", () => {
    expect(FILAMENT_CATALOGUE).toHaveLength(42);
    expect(FILAMENT_CATALOGUE[1]).toEqual({ name: "Bone White", color: "#CBC6B8", material: "PLA Matte" });
    expect(FILAMENT_CATALOGUE.at(-1)).toEqual({ name: "Blue", color: "#0A2989", material: "PLA" });
  });
  it("suggests the first colour not in the palette", () => {
    expect(suggestColor([{ id: "main", name: "Main", color: "#D28F61" }]).name).toBe("Bambu Green");
    expect(suggestColor([{ id: "g", name: "G", color: "#00ae42" }]).name).toBe("Cyan");
  });
});

describe("AMS", () => {
  it("normalises units and trays", () => {
    const ams = normalizeAms({
      units: [[{ color: "f00", material: "  PLA  ", name: "x".repeat(50) }, null, { color: "nope" }], [], [], [], []],
      external: { color: "#00FF00" },
    });
    expect(ams.units).toHaveLength(4);
    expect(ams.units[0]).toEqual([{ color: "#FF0000", material: "PLA", name: "x".repeat(40) }, null, null, null]);
    expect(trayList(ams).map((t) => t.key)).toEqual(["A1", "Ext"]);
    expect(normalizeAms(null)).toEqual({ units: [[null, null, null, null]], external: null });
  });
});

describe("assign", () => {
  function brute(costs: number[][]): number {
    const n = costs.length;
    const m = costs[0]!.length;
    let best = Infinity;
    const k = Math.min(n, m);
    const rows = n <= m;
    const walk = (i: number, used: Set<number>, sum: number) => {
      if (i === k) {
        best = Math.min(best, sum);
        return;
      }
      for (let j = 0; j < (rows ? m : n); j++) {
        if (used.has(j)) continue;
        used.add(j);
        walk(i + 1, used, sum + (rows ? costs[i]![j]! : costs[j]![i]!));
        used.delete(j);
      }
    };
    walk(0, new Set(), 0);
    return best;
  }

  it("equals a brute force up to 7 × 7", () => {
    for (let trial = 0; trial < 150; trial++) {
      const n = 1 + Math.floor(random() * 7);
      const m = 1 + Math.floor(random() * 7);
      const costs = Array.from({ length: n }, () => Array.from({ length: m }, () => Math.round(random() * 100)));
      const out = assign(costs);
      expect(out).toHaveLength(n);
      const cols = out.filter((c) => c >= 0);
      expect(new Set(cols).size).toBe(cols.length);
      expect(cols.length).toBe(Math.min(n, m));
      const total = out.reduce((s, c, i) => s + (c >= 0 ? costs[i]![c]! : 0), 0);
      expect(total).toBe(brute(costs));
    }
  });
  it("handles empty matrices", () => {
    expect(assign([])).toEqual([]);
    expect(assign([[], []])).toEqual([-1, -1]);
  });
});

describe("matching trays", () => {
  const ams: Ams = normalizeAms({
    units: [
      [
        { color: "#C12E1F", material: "PLA", name: "Red" },
        { color: "#FFFFFF", material: "PLA", name: "Jade White" },
        { color: "#0086D6", material: "PETG", name: "" },
        null,
      ],
    ],
  });
  const trays = trayList(ams);

  it("matches by colour and material, and leaves far colours without a tray", () => {
    const colors = [{ color: "#FFFFFF", material: "PLA" }, { color: "#C0301F" }, { color: "#00FF00" }];
    const m = matchTrays(colors, trays, () => true);
    expect(m.map((x) => x.tray)).toEqual([1, 0, -1]);
  });

  it("merges two reds matched to one red tray and names generic colours after the tray", () => {
    const recipe: Recipe = {
      version: 3,
      title: "T",
      palette: [
        { id: "main", name: "Main", color: "#C12E1F" },
        { id: "red2", name: "Color 2", color: "#C22F20" },
        { id: "blue", name: "Sky", color: "#0086D6" },
      ],
      features: [
        { id: "a", op: "add", shape: { kind: "box", size: [1, 1, 1] } },
        { id: "b", op: "add", color: "red2", shape: { kind: "box", size: [1, 1, 1] } },
        { id: "c", op: "add", color: "blue", shape: { kind: "box", size: [1, 1, 1] } },
      ],
    };
    const match = matchTrays(effectiveColors(recipe), trays, () => true);
    expect(match.map((x) => x.tray)).toEqual([0, 0, 2]);
    const out = applyTrays(recipe, trays, match, true);
    expect(out.recipe.palette!.map((f) => [f.id, f.name, f.color, f.material])).toEqual([
      ["main", "Red", "#C12E1F", "PLA"],
      ["jade_white1", "Jade White", "#FFFFFF", "PLA"],
      ["blue", "Sky", "#0086D6", "PETG"],
    ]);
    expect(out.spare).toEqual(["jade_white1"]);
    expect(out.recipe.features![1]!.color).toBe("main");
    expect(out.rows[1]).toMatchObject({ tray: "A1", after: { color: "main", slot: 1, into: "main" } });
    // A colour named after one of Bambu Studio's colours counts as generically named too.
    const cyan = trays.map((t, i) => (i === 2 ? { ...t, name: "Cyan" } : t));
    const blueName = (lineNames?: string[]) =>
      applyTrays(recipe, cyan, match, false, lineNames).recipe.palette!.find((f) => f.id === "blue")!.name;
    expect(blueName(["Sky"])).toBe("Cyan");
    expect(blueName()).toBe("Sky");
  });

  it("recolours only the matched colours when a kept colour leaves the first slot", () => {
    // "Main" keeps its colour; the second colour takes tray A1 and so the first slot.
    const recipe: Recipe = {
      version: 3,
      title: "T",
      palette: [
        { id: "main", name: "Main", color: "#00FF00" },
        { id: "red2", name: "Color 2", color: "#C22F20" },
      ],
      features: [
        { id: "a", op: "add", shape: { kind: "box", size: [1, 1, 1] } },
        {
          id: "g",
          op: "add",
          shape: { kind: "group", features: [{ id: "inner", op: "add", shape: { kind: "box", size: [1, 1, 1] } }] },
        },
        { id: "b", op: "add", color: "red2", shape: { kind: "box", size: [1, 1, 1] } },
      ],
    };
    const match = [
      { tray: -1, distance: null },
      { tray: 0, distance: 1 },
    ];
    for (const addSpare of [true, false]) {
      const out = applyTrays(recipe, trays, match, addSpare).recipe;
      expect(out.palette![0]!.id, `spare ${addSpare}`).toBe("red2");
      expect(colorUses(out, "main").map((u) => u.path), `spare ${addSpare}`).toEqual(["a", "g/inner"]);
      expect(colorUses(out, "red2").map((u) => u.path), `spare ${addSpare}`).toEqual(["b"]);
    }
  });
});

function effectiveColors(recipe: Recipe) {
  return recipe.palette!.map((f) => ({ color: f.color, material: f.material }));
}

describe("colour warnings", () => {
  const row = (name: string, used = true) => ({ name, used, tray: null });
  it("warns about 16 colours even without trays, and about trays only with trays", () => {
    const rows = Array.from({ length: 17 }, (_, i) => row(`C${i}`));
    expect(colorWarnings(rows, normalizeAms(null))).toEqual([
      "17 colors: PrusaSlicer and older slicers take at most 16.",
    ]);
    const one = normalizeAms({ units: [[{ color: "#000000", material: "PETG" }]] });
    const tray = trayList(one)[0]!;
    expect(colorWarnings([row("A"), { name: "B", used: true, material: "PLA", tray }], one)).toEqual([
      "This model uses 2 colors but your AMS has 1 loaded tray.",
      "No loaded filament is close to “A”.",
      "“B” is PLA but tray A1 holds PETG.",
    ]);
  });
});

describe("recent colours", () => {
  it("keeps 14, newest first, one per colour", () => {
    const data = new Map<string, string>();
    const storage = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
    };
    for (let i = 0; i < 20; i++) rememberColor(storage, { color: `#0000${i.toString(16).padStart(2, "0")}` });
    rememberColor(storage, { color: "00000a", name: "Ten" });
    const list = readRecentColors(storage);
    expect(list).toHaveLength(14);
    expect(list[0]).toEqual({ color: "#00000A", name: "Ten" });
    expect(list.filter((e) => e.color === "#00000A")).toHaveLength(1);
    data.set("recent-colors", "{broken");
    expect(readRecentColors(storage)).toEqual([]);
  });
});
