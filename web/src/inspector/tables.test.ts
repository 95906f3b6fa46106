import { describe, expect, it } from "vitest";
import { checkRecipe } from "../recipe/check";
import type { Recipe, Shape } from "../recipe/types";
import { FIELD_TABLE, shapeFacts, shapeFields, standardThread, textProblem } from "./fields";
import { inlayRotation, inlaySize, snapNormal, addInlay, clickedFace } from "./inlay";
import { scaleProblem, toggledScale } from "./PartPanel";
import { rewriteWarning, sliderStep } from "./warnings";

// One valid shape per kind, the base every limit is probed from.
const BASE: Record<string, Shape> = {
  box: { kind: "box", size: [10, 10, 10] },
  cylinder: { kind: "cylinder", radius: 5, height: 10 },
  cone: { kind: "cone", r1: 5, r2: 2, height: 10 },
  sphere: { kind: "sphere", radius: 5 },
  ellipsoid: { kind: "ellipsoid", radii: [5, 4, 3] },
  torus: { kind: "torus", major: 10, minor: 2 },
  capsule: { kind: "capsule", from: [0, 0, 0], to: [0, 0, 10], radius: 2 },
  extrude: {
    kind: "extrude",
    outline: [
      [0, 0],
      [10, 0],
      [10, 10],
    ],
    height: 5,
  },
  revolve: {
    kind: "revolve",
    profile: [
      [0, 0],
      [5, 0],
      [5, 5],
      [0, 5],
    ],
  },
  text: { kind: "text", text: "Hi", size: 10, depth: 2 },
  wedge: { kind: "wedge", size: [10, 10, 10] },
  roof: { kind: "roof", size: [10, 10, 10] },
  roundroof: { kind: "roundroof", size: [10, 10, 10] },
  halfsphere: { kind: "halfsphere", radius: 5 },
  polygon: { kind: "polygon", sides: 6, radius: 5, height: 5 },
  star: { kind: "star", points: 5, outer: 10, inner: 4, height: 3 },
  tube: { kind: "tube", radius: 10, wall: 2, height: 10 },
  pyramid: { kind: "pyramid", height: 10, base: [20, 20] },
  paraboloid: { kind: "paraboloid", radius: 5, height: 10 },
  gear: { kind: "gear", teeth: 20, module: 1, thickness: 5 },
  thread: { kind: "thread", diameter: 8, length: 10 },
  spring: { kind: "spring", radius: 5, wire: 1, pitch: 3, turns: 5 },
};

const recipeWith = (shape: Shape): Recipe => ({
  version: 3,
  title: "T",
  features: [{ id: "part", op: "add", shape }],
});

interface Probe {
  name: string;
  shape: Shape;
  ok: boolean;
}

// At each limit the check takes the value; just past it, it refuses.
function probes(): Probe[] {
  const out: Probe[] = [];
  for (const [kind, base] of Object.entries(BASE)) {
    for (const f of shapeFields(base, {})) {
      // The fields hold two decimals: a step of 0.01 past a limit is the nearest value they refuse.
      const eps = f.integer ? 1 : 0.01;
      const set = (v: number): Shape => {
        const current = base[f.key];
        if (f.vector) {
          const vec = Array.isArray(current) ? [...(current as number[])] : Array(f.vector).fill(f.fallback);
          vec[0] = v;
          return { ...base, [f.key]: vec };
        }
        return { ...base, [f.key]: v };
      };
      // Vectors whose components have no limit (capsule ends) are skipped with them.
      if (f.min !== undefined) {
        out.push({ name: `${kind}.${f.key} at its minimum ${f.min}`, shape: set(f.min), ok: true });
        out.push({ name: `${kind}.${f.key} below its minimum`, shape: set(f.min - eps), ok: false });
      }
      if (f.max !== undefined) {
        out.push({ name: `${kind}.${f.key} at its maximum ${f.max}`, shape: set(f.max), ok: true });
        out.push({ name: `${kind}.${f.key} above its maximum`, shape: set(f.max + eps), ok: false });
      }
    }
  }
  return out;
}

describe("the field table against the recipe check", () => {
  it("has a base shape for every kind with fields", () => {
    const missing = Object.keys(FIELD_TABLE).filter((k) => !BASE[k] && !["loft", "sweep", "profile"].includes(k));
    expect(missing).toEqual([]);
  });
  const all = probes();
  // Every value a field offers at its limits is one the check takes.
  it.each(all.filter((p) => p.ok).map((p) => [p.name, p] as const))("%s", (_, p) => {
    expect(checkRecipe(recipeWith(p.shape))).toBeNull();
  });
  // Where the page's check has a limit of its own, it is the field's: the step past it is refused.
  // (The check leaves sizes above zero to the back end; the fields keep them above 0.01.)
  const ENFORCED = [
    "cylinder.segments below its minimum",
    "cylinder.segments above its maximum",
    "cone.segments below its minimum",
    "cone.segments above its maximum",
    "revolve.segments below its minimum",
    "revolve.segments above its maximum",
    "roundroof.segments below its minimum",
    "roundroof.segments above its maximum",
    "polygon.sides below its minimum",
    "polygon.sides above its maximum",
    "star.points below its minimum",
    "star.points above its maximum",
    "tube.segments below its minimum",
    "tube.segments above its maximum",
    "paraboloid.segments below its minimum",
    "paraboloid.segments above its maximum",
    "gear.teeth below its minimum",
    "gear.teeth above its maximum",
    "gear.pressure below its minimum",
    "gear.pressure above its maximum",
    "gear.helix below its minimum",
    "gear.helix above its maximum",
    "thread.clearance below its minimum",
    "thread.clearance above its maximum",
    "thread.starts below its minimum",
    "thread.starts above its maximum",
    "spring.turns below its minimum",
    "spring.turns above its maximum",
  ];
  it("refuses past the limits it enforces itself, as the fields do", () => {
    const refused = all.filter((p) => !p.ok && checkRecipe(recipeWith(p.shape)) !== null).map((p) => p.name);
    expect(refused).toEqual(ENFORCED);
  });
});

describe("field rules", () => {
  it.each([
    ["a torus's tube radius stays under the ring radius", BASE.torus!, "minor", "max", 9.99],
    ["a tube's wall under its radius", BASE.tube!, "wall", "max", 9.99],
    ["a gear's backlash under half the module", BASE.gear!, "backlash", "max", 0.499],
    ["a gear's bore inside the root circle", BASE.gear!, "bore", "max", 16.49],
    ["a spring's pitch at least 1.1 × the wire", BASE.spring!, "pitch", "min", 1.1],
    ["a thread's pitch at most half the diameter", BASE.thread!, "pitch", "max", 4],
    ["a thread's pitch falls back to ISO coarse", BASE.thread!, "pitch", "fallback", 1.25],
    ["a hole cutter's clearance falls back to 0.3", { ...BASE.thread!, internal: true }, "clearance", "fallback", 0.3],
  ] as const)("%s", (_, shape, key, rule, value) => {
    const f = shapeFields(shape, {}).find((x) => x.key === key)!;
    expect(f[rule]).toBeCloseTo(value, 6);
  });

  it("leaves a limit out when the field it follows cannot be evaluated", () => {
    const f = shapeFields({ ...BASE.torus!, major: "nowhere * 2" }, {}).find((x) => x.key === "minor")!;
    expect(f.max).toBeUndefined();
  });

  it.each([
    [BASE.gear!, "Pitch Ø 20.00 mm · outside Ø 22.00 mm"],
    [BASE.polygon!, "8.66 mm across the flats"],
    [BASE.spring!, "13.00 mm tall"],
    [{ ...BASE.spring!, ends: "open" }, "16.00 mm tall"],
    [BASE.thread!, "An M8 threaded rod with chamfered ends"],
    [{ ...BASE.thread!, internal: true }, "Cuts a threaded hole for an M8 bolt, reaching 0.5 mm past both ends"],
  ])("facts %#", (shape, text) => {
    expect(shapeFacts(shape, {})).toBe(text);
  });

  it.each([
    [{ diameter: 8 }, 8],
    [{ diameter: 7 }, null],
    [{ diameter: 8, pitch: 1 }, null],
    [{ diameter: 8, pitch: 1.25 }, 8],
    [{ diameter: 8, profile: "trapezoid" }, null],
  ])("the thread picker %#", (fields, chosen) => {
    expect(standardThread({ kind: "thread", length: 10, ...fields }, {})).toBe(chosen);
  });

  it.each([
    ["", "Type at least one letter."],
    ["   ", "Type at least one letter."],
    ["a".repeat(60), null],
    ["a".repeat(61), "Use at most 60 characters."],
    ["😀".repeat(60), null],
  ])("text %#", (text, problem) => {
    expect(textProblem(text)).toBe(problem);
  });
});

describe("placement rules", () => {
  it.each([
    [0.0005, "Use 0.001 to 1000 (negative flips it)."],
    [-0.0005, "Use 0.001 to 1000 (negative flips it)."],
    [1001, "Use 0.001 to 1000 (negative flips it)."],
    [-2, null],
    [0.001, null],
  ])("scale %s", (v, problem) => {
    expect(scaleProblem(v, {})).toBe(problem);
  });
  it.each([
    [[1, 2, 2], undefined],
    [[2, 1, 1], 2],
    [undefined, [1, 1, 1]],
    [3, [3, 3, 3]],
  ])("switching %j", (scale, next) => {
    expect(toggledScale(scale)).toEqual(next);
  });
});

describe("warnings", () => {
  it.each([
    [
      "Lid: The lowest point is at z = 1.5 mm; slicers drop the model onto the bed.",
      "bed",
      "Lid: It floats 1.5 mm above the bed; your slicer will drop it down onto the bed.",
      "Lid",
    ],
    [
      "The lowest point is at z = -0.256 mm; slicers drop the model onto the bed.",
      "bed",
      "It sinks 0.26 mm into the bed; your slicer will lift it up onto the bed.",
      null,
    ],
    [
      "3 separate bodies; parts that should connect must overlap.",
      "pieces",
      "It's in 3 separate pieces. Parts that should be joined need to overlap a little (0.5 mm is enough).",
      null,
    ],
    [
      "Box: At least one overall dimension is under 0.8 mm; check it in your slicer.",
      "thin",
      "Box: It’s thinner than 0.8 mm in one direction, which may be too thin to print.",
      "Box",
    ],
    [
      "The model is larger than 250 mm along one axis; check your printer's build volume.",
      "size",
      "It’s more than 250 mm long in one direction: check that it fits your printer.",
      null,
    ],
    [
      "“Notch” doesn't cut anything — it lies outside the parts before it.",
      "no-effect",
      "“Notch” doesn't cut anything — it lies outside the parts before it.",
      null,
    ],
    ["Note: something new", "other", "Note: something new", null],
  ])("%s", (warning, kind, text, object) => {
    const shown = rewriteWarning(warning);
    expect([shown.kind, shown.text, shown.object]).toEqual([kind, text, object]);
  });
  it("names the part of a no-effect warning", () => {
    expect(rewriteWarning("“Notch” doesn't change any color — it is hidden.").part).toBe("Notch");
  });
});

describe("slider steps", () => {
  it.each([
    [0, 7, undefined, 0.05],
    [0, 100, undefined, 0.5],
    [0, 200, undefined, 1],
    [1, 2, undefined, 0.005],
    [0, 1000, undefined, 5],
    [0, 7, 0.25, 0.25],
  ])("%s to %s (step %s)", (min, max, step, expected) => {
    expect(sliderStep(min, max, step)).toBeCloseTo(expected, 9);
  });
});

describe("inlays", () => {
  it.each([
    ["five letters on a 40 × 20 face", "text", "HELLO", [40, 20], 10],
    ["a short text on a big face stops at 40", "text", "A", [300, 300], 40],
    ["a long text on a small face stays at 4", "text", "A".repeat(40), [10, 10], 4],
    ["a circle on 30 × 12", "circle", "", [30, 12], 6],
    ["no face size", "star", "", undefined, 8],
  ] as const)("%s", (_, kind, text, face, size) => {
    expect(inlaySize(kind, text, face as [number, number] | undefined)).toBe(size);
  });

  const tilt = (deg: number) => [Math.sin((deg * Math.PI) / 180), 0, Math.cos((deg * Math.PI) / 180)];
  it("snaps a normal 8° off +Z to +Z, and keeps one 15° off", () => {
    expect(snapNormal(tilt(8))).toEqual([0, 0, 1]);
    expect(inlayRotation(tilt(8))).toBeNull();
    expect(inlayRotation(tilt(15))).not.toBeNull();
  });
  it("turns a front face inlay to face -Y", () => {
    expect(inlayRotation([0, -1, 0])).toEqual([90, 0, 0]);
  });

  describe("the point where the user clicked", () => {
    const lid = {
      id: "lid",
      name: "Lid",
      op: "add",
      shape: { kind: "group", features: [{ id: "top", op: "add", shape: { kind: "box", size: [40, 20, 2] } }] },
    } as const;
    const recipe = { version: 3, title: "T", features: [lid] } as unknown as Recipe;
    const box = { min: [-20, -10, 0], max: [20, 10, 30] };
    const click = (normal: number[], over: Partial<{ path: string; feature: string; entry: unknown }> = {}) => ({
      path: "lid",
      feature: "lid/top",
      point: [1, 2, 3],
      normal,
      entry: lid,
      ...over,
    });
    it.each([
      ["a top click takes the top face's size", click([0, 0, 1]), "lid", [40, 20]],
      ["a click 8° off +X takes the left face's size", click(tilt(82)), "lid", [20, 30]],
      ["a click on -Y takes the front face's size", click([0, -1, 0]), "lid", [40, 30]],
      [
        "a click on a part inside the group counts for the group",
        click([0, 0, 1], { path: "lid/top", entry: lid.shape.features[0] }),
        "lid",
        [40, 20],
      ],
      ["a click on another part does not", click([0, 0, 1], { feature: "box", path: "box" }), "lid", undefined],
      ["the part changed since the click", click([0, 0, 1], { entry: { ...lid, at: [5, 0, 0] } }), "lid", undefined],
    ] as const)("%s", (_, clicked, path, size) => {
      const face = clickedFace(clicked as never, recipe, path, box);
      if (size === undefined) return expect(face).toBeNull();
      expect(face!.point).toEqual([1, 2, 3]);
      expect(face!.size).toEqual(size);
    });
  });

  it("wraps a part that is a separate print object into a group with the inlay", () => {
    const recipe: Recipe = {
      version: 3,
      title: "T",
      palette: [
        { id: "main", name: "Main", color: "#D28F61" },
        { id: "red", name: "Red", color: "#FF0000" },
      ],
      features: [
        { id: "box", op: "add", shape: { kind: "box", size: [40, 20, 10] } },
        { id: "lid", name: "Lid", op: "add", object: true, at: [50, 0, 0], shape: { kind: "box", size: [40, 20, 2] } },
      ],
    };
    const out = addInlay(recipe, "lid", {
      kind: "text",
      text: "HI",
      size: 8,
      color: "red",
      face: { point: [50, 0, 2], normal: [0, 0, 1] },
    });
    const lid = out.recipe.features![1]!;
    expect(lid.shape!.kind).toBe("group");
    expect(lid.object).toBe(true);
    expect(lid.shape!.features!.map((f) => [f.id, f.op])).toEqual([
      ["lid2", "add"],
      ["inlay1", "paint"],
    ]);
    expect(out.select).toEqual(["lid/inlay1"]);
    expect(checkRecipe(out.recipe)).toBeNull();
  });
});
