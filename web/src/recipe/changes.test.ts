import { describe, expect, it } from "vitest";
import { applyChanges } from "../testing/apply-changes";
import { changesBetween } from "./changes";
import { canonicalJson } from "./json";
import type { Feature, Recipe } from "./types";

const box = (id: string, size: unknown = [10, 10, 10], extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "box", size },
  ...extra,
});
const group = (id: string, parts: Feature[], extra: Partial<Feature> = {}): Feature => ({
  id,
  op: "add",
  shape: { kind: "group", features: parts },
  ...extra,
});
const recipe = (features: Feature[], extra: Partial<Recipe> = {}): Recipe => ({
  version: 3,
  title: "Model",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: "#C0392B" },
  ],
  parameters: [{ id: "w", label: "Width", value: 40, min: 10, max: 100 }],
  features,
  ...extra,
});

describe("changesBetween", () => {
  it("equal recipes whose objects list keys in another order give none", () => {
    const a = recipe([box("a", [1, 2, 3], { at: [0, 0, 5] })]);
    const b: Recipe = {
      features: [{ shape: { size: [1, 2, 3], kind: "box" }, at: [0, 0, 5], op: "add", id: "a" }],
      parameters: [{ max: 100, min: 10, value: 40, label: "Width", id: "w" }],
      palette: [
        { color: "#D28F61", name: "Main", id: "main" },
        { color: "#C0392B", id: "red", name: "Red" },
      ],
      title: "Model",
      version: 3,
    };
    expect(changesBetween(a, b)).toBeNull();
  });

  it("a new title is a title change", () => {
    const a = recipe([box("a")]);
    expect(changesBetween(a, { ...a, title: "Lid" })).toEqual({ changes: { title: "Lid" } });
  });

  it("moving the first palette colour to the end sends the whole recipe", () => {
    const a = recipe([box("a")]);
    const b = { ...a, palette: [a.palette![1]!, a.palette![0]!] };
    expect(changesBetween(a, b)).toEqual({ recipe: b });
  });

  it("removing the recipe's palette sends the whole recipe", () => {
    const a = recipe([box("a")]);
    const b = { ...a, palette: [] };
    expect(changesBetween(a, b)).toEqual({ recipe: b });
  });

  it("a recipe without a palette is compared by its default filament", () => {
    const a = recipe([box("a")], { palette: undefined });
    delete a.palette;
    const blue = { id: "blue", name: "Blue", color: "#2255CC" };
    // The default filament stays and the new colour is added after it.
    const b = { ...a, palette: [{ id: "main", name: "Main", color: "#D28F61" }, blue] };
    expect(changesBetween(a, b)).toEqual({ changes: { palette: [blue] } });
    // Without the default filament, "main" is removed.
    expect(changesBetween(a, { ...a, palette: [blue] })).toEqual({
      changes: { palette: [blue], removePalette: ["main"] },
    });
  });

  it("a changed and a removed palette colour", () => {
    const a = recipe([box("a")]);
    const darker = { id: "main", name: "Main", color: "#A0522D" };
    expect(changesBetween(a, { ...a, palette: [darker] })).toEqual({
      changes: { palette: [darker], removePalette: ["red"] },
    });
  });

  it("parameters by id, and a moved parameter sends the whole recipe", () => {
    const a = recipe([box("a")], {
      parameters: [
        { id: "w", label: "Width", value: 40, min: 10, max: 100 },
        { id: "h", label: "Height", value: 20, min: 5, max: 50 },
      ],
    });
    const wider = { id: "w", label: "Width", value: 60, min: 10, max: 100 };
    expect(changesBetween(a, { ...a, parameters: [wider, a.parameters![1]!] })).toEqual({
      changes: { parameters: [wider] },
    });
    expect(changesBetween(a, { ...a, parameters: [a.parameters![0]!] })).toEqual({
      changes: { removeParameters: ["h"] },
    });
    const swapped = { ...a, parameters: [a.parameters![1]!, a.parameters![0]!] };
    expect(changesBetween(a, swapped)).toEqual({ recipe: swapped });
  });

  it("adding two features in the middle says where they go", () => {
    const a = recipe([box("a"), box("b"), box("c")]);
    const b = recipe([box("a"), box("x"), box("y"), box("b"), box("c")]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [box("x"), box("y")], insertBefore: "b" } });
  });

  it("adding features at the end needs no order key", () => {
    const a = recipe([box("a"), box("b")]);
    const b = recipe([box("a"), box("b"), box("x"), box("y")]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [box("x"), box("y")] } });
  });

  it("swapping two features gives the whole order", () => {
    const a = recipe([box("a"), box("b"), box("c")]);
    const b = recipe([box("b"), box("a"), box("c")]);
    expect(changesBetween(a, b)).toEqual({ changes: { featureOrder: ["b", "a", "c"] } });
  });

  it("added features that do not stand together give the whole order", () => {
    const a = recipe([box("a"), box("b")]);
    const b = recipe([box("x"), box("a"), box("y"), box("b")]);
    expect(changesBetween(a, b)).toEqual({
      changes: { features: [box("x"), box("y")], featureOrder: ["x", "a", "y", "b"] },
    });
  });

  it("a removed feature", () => {
    const a = recipe([box("a"), box("b"), box("c")]);
    expect(changesBetween(a, recipe([box("a"), box("c")]))).toEqual({ changes: { removeFeatures: ["b"] } });
  });

  it("changing one part of a group of three sends only that part, by its path", () => {
    const parts = [box("p1", [20, 20, 20]), box("p2", [20, 20, 20]), box("p3", [20, 20, 20])];
    const a = recipe([group("g", parts, { name: "A group with a long enough name" })]);
    const changed = [parts[0]!, box("p2", [20, 20, 25]), parts[2]!];
    const b = recipe([group("g", changed, { name: "A group with a long enough name" })]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [{ ...box("p2", [20, 20, 25]), id: "g/p2" }] } });
  });

  it("a part change whose entries are not shorter than the group sends the whole group", () => {
    // Removing four parts with long ids costs more text than the group that is left.
    const gone = [
      "support_column_left_front",
      "support_column_right_front",
      "support_column_left_back",
      "support_column_right_back",
    ];
    const a = recipe([group("g", [box("p"), ...gone.map((id) => box(id))])]);
    const b = recipe([group("g", [box("p", [1, 1, 1])])]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [group("g", [box("p", [1, 1, 1])])] } });
    // With one part removed the entries are shorter, and they are sent.
    const c = recipe([group("g", [box("p", [1, 1, 1]), ...gone.slice(1).map((id) => box(id))])]);
    expect(changesBetween(a, c)).toEqual({
      changes: { features: [{ ...box("p", [1, 1, 1]), id: "g/p" }], removeFeatures: ["g/support_column_left_front"] },
    });
  });

  it("adding a part inside a group sends the whole group", () => {
    const parts = [box("p1"), box("p2"), box("p3")];
    const a = recipe([group("g", parts)]);
    const b = recipe([group("g", [...parts, box("p4")])]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [group("g", [...parts, box("p4")])] } });
  });

  it("moving a part inside a group sends the whole group", () => {
    const parts = [box("p1"), box("p2"), box("p3")];
    const a = recipe([group("g", parts)]);
    const b = recipe([group("g", [parts[1]!, parts[0]!, parts[2]!])]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [b.features![0]!] } });
  });

  it("a group changed apart from its parts is sent whole", () => {
    const parts = [box("p1"), box("p2"), box("p3")];
    const a = recipe([group("g", parts)]);
    const b = recipe([group("g", [parts[0]!, box("p2", [1, 1, 1]), parts[2]!], { at: [5, 0, 0] })]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [b.features![0]!] } });
  });

  it("removing a part of a group removes it by its path", () => {
    const parts = [box("p1"), box("p2"), box("p3")];
    const a = recipe([group("g", parts)]);
    const b = recipe([group("g", [parts[0]!, parts[2]!])]);
    expect(changesBetween(a, b)).toEqual({ changes: { removeFeatures: ["g/p2"] } });
  });

  it("a change two groups deep is addressed by the whole path", () => {
    const inner = (size: number[]) => group("inner", [box("k1"), box("k2", size), box("k3")]);
    const a = recipe([group("outer", [box("base"), inner([10, 10, 10])])]);
    const b = recipe([group("outer", [box("base"), inner([10, 10, 12])])]);
    expect(changesBetween(a, b)).toEqual({
      changes: { features: [{ ...box("k2", [10, 10, 12]), id: "outer/inner/k2" }] },
    });
  });

  it("an emptied group is sent whole", () => {
    const a = recipe([group("g", [box("p1"), box("p2")])]);
    const b = recipe([group("g", [])]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [group("g", [])] } });
  });

  it("a feature that became a group, or stopped being one, is sent whole", () => {
    const a = recipe([box("a")]);
    const b = recipe([group("a", [box("p")])]);
    expect(changesBetween(a, b)).toEqual({ changes: { features: [group("a", [box("p")])] } });
    expect(changesBetween(b, a)).toEqual({ changes: { features: [box("a")] } });
  });

  it("a changed version sends the whole recipe", () => {
    const a = recipe([box("a")]);
    const b = { ...a, version: 2 };
    expect(changesBetween(a, b)).toEqual({ recipe: b });
  });

  it("repeated ids cannot be addressed and send the whole recipe", () => {
    const a = recipe([box("a"), box("b")]);
    const b = recipe([box("a"), box("a", [1, 1, 1])]);
    expect(changesBetween(a, b)).toEqual({ recipe: b });
  });
});

// ---- generated edits ------------------------------------------------------------------------

/** A small deterministic generator, so a failing case can be found again by its seed. */
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    chance: (p: number) => next() < p,
  };
}

type Random = ReturnType<typeof random>;
let counter = 0;

function randomFeature(r: Random, depth: number): Feature {
  const id = `f${counter++}`;
  if (depth < 2 && r.chance(0.3)) {
    return group(
      id,
      Array.from({ length: 1 + r.int(4) }, () => randomFeature(r, depth + 1)),
      r.chance(0.5) ? { name: `Group ${id}` } : {},
    );
  }
  return box(id, [1 + r.int(50), 1 + r.int(50), 1 + r.int(50)], r.chance(0.3) ? { at: [r.int(10), 0, 0] } : {});
}

function shuffleSome<T>(r: Random, list: T[]): T[] {
  const out = [...list];
  if (out.length > 1 && r.chance(0.5)) {
    const i = r.int(out.length);
    const j = r.int(out.length);
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

function mutateFeatures(r: Random, list: Feature[], depth: number): Feature[] {
  let out = list.map((f) => {
    if (f.shape?.kind === "group" && r.chance(0.5)) {
      const parts = mutateFeatures(r, f.shape.features ?? [], depth + 1);
      return { ...f, shape: { ...f.shape, features: parts.length ? parts : [randomFeature(r, depth + 1)] } };
    }
    if (r.chance(0.2)) return { ...f, shape: { ...f.shape!, size: [r.int(9), r.int(9), r.int(9)] } };
    if (r.chance(0.1)) return { ...f, op: "cut" };
    return f;
  });
  if (out.length > 1 && r.chance(0.2)) out.splice(r.int(out.length), 1);
  if (r.chance(0.25)) out.splice(r.int(out.length + 1), 0, randomFeature(r, depth));
  if (r.chance(0.15)) out.push(randomFeature(r, depth));
  out = shuffleSome(r, out);
  return out;
}

function mutate(r: Random, a: Recipe): Recipe {
  const b: Recipe = { ...a, features: mutateFeatures(r, a.features ?? [], 0) };
  if (r.chance(0.2)) b.title = `Title ${r.int(100)}`;
  if (r.chance(0.2)) {
    const palette = [...(a.palette ?? [])];
    if (r.chance(0.5)) palette.push({ id: `c${counter++}`, name: "New", color: "#123456" });
    else if (palette.length > 1) palette.splice(r.int(palette.length), 1);
    b.palette = shuffleSome(r, palette);
  }
  if (r.chance(0.2)) {
    b.parameters = (a.parameters ?? []).map((p) => ({ ...p, value: r.int(100) }));
  }
  return b;
}

describe("changesBetween on generated edits", () => {
  it("applying the answer to the old recipe gives the new one", () => {
    for (let seed = 1; seed <= 2000; seed++) {
      const r = random(seed);
      const a = recipe(Array.from({ length: 1 + r.int(6) }, () => randomFeature(r, 0)));
      const b = mutate(r, a);
      const edit = changesBetween(a, b);
      const applied = applyChanges(a, edit);
      if (canonicalJson(applied) !== canonicalJson(b)) {
        throw new Error(
          `seed ${seed}: ${JSON.stringify(edit)} does not turn\n${JSON.stringify(a)}\ninto\n${JSON.stringify(b)}`,
        );
      }
      // No change is found exactly when there is none.
      expect(edit === null, `seed ${seed}`).toBe(canonicalJson(a) === canonicalJson(b));
    }
    // 2,000 generated edits take a few seconds on a loaded machine.
  }, 60_000);
});
