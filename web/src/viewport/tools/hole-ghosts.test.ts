import { describe, expect, it, vi } from "vitest";
import type { Recipe } from "../../recipe/types";
import { box } from "../../testing/features";
import { Matrix4 } from "three";
import { CommandClient } from "../../api/client";
import { FakeShell } from "../../testing/fake-shell";
import { testView } from "../../testing/page";
import { createWorkbench } from "../../workbench/pipeline";
import { createGizmoState } from "../../workbench/viewport/gizmo-state";
import {
  GHOST_BATCH_MS,
  GHOST_QUIET_MS,
  ghostShift,
  GHOST_PICK_INDICES,
  HoleGhosts,
  noEffectPaths,
  rayHitsModel,
  wantedGhosts,
} from "./hole-ghosts";
import { movesIntent } from "./arrange/arrange-tool";
import type { Vec3 } from "../stage/camera";
import type { PreparedModel } from "../../model/types";

describe("the ghosts of holes and hidden parts", () => {
  const shaped: Recipe = {
    version: 3,
    title: "T",
    features: [
      box("a"),
      box("notch", { op: "cut" }),
      box("keep", { op: "intersect" }),
      { id: "g", op: "add", hidden: true, shape: { kind: "group", features: [box("inner", { op: "cut" })] } },
      box("tint", { op: "paint" }),
    ],
  };
  const none = new Set<string>();
  it.each<[string, string[], string | null, boolean, Set<string>, [string, string][]]>([
    ["nothing asked", [], null, false, none, []],
    ["every hole faint, none inside hidden parts", [], null, true, none, [["notch", "faint-hole"]]],
    [
      "the ones that changed nothing faint, also with show-all-holes off, but not inside hidden parts",
      [],
      null,
      false,
      new Set(["keep", "g/inner", "a"]),
      [["keep", "faint-hole"]],
    ],
    [
      "the selected ones in their styles",
      ["a", "keep", "g/inner", "tint", "gone"],
      null,
      false,
      none,
      [
        ["a", "solid"],
        ["keep", "intersect"],
        ["g/inner", "hidden"],
        ["tint", "paint"],
      ],
    ],
    ["the one pointed at in the list outranks the faint one", [], "notch", true, none, [["notch", "hole"]]],
  ])("%s", (_, selection, hovered, all, noEffect, want) =>
    expect([...wantedGhosts(shaped, selection, hovered, all, noEffect)]).toEqual(want),
  );

  it.each<[string, unknown, string[]]>([
    ["no report", null, []],
    ["no feature list", { warnings: [] }, []],
    [
      "only the flagged entries with a text id",
      {
        features: [
          { id: "a" },
          { id: "b", noEffect: true },
          { id: 3, noEffect: true },
          null,
          { id: "c", noEffect: "yes" },
        ],
      },
      ["b"],
    ],
  ])("reads the features that changed nothing: %s", (_, report, want) =>
    expect([...noEffectPaths(report)]).toEqual(want),
  );
});

describe("hitting a ghost with a ray", () => {
  // A 10 mm square at height 5, as two triangles.
  const square = (index = new Uint32Array([0, 1, 2, 0, 2, 3])) =>
    ({
      parts: [
        {
          positions: new Float32Array([0, 0, 5, 10, 0, 5, 10, 10, 5, 0, 10, 5]),
          index,
          min: [0, 0, 5],
          max: [10, 10, 5],
        },
      ],
    }) as unknown as PreparedModel;
  it.each<[string, [number, number, number], [number, number, number], number | null]>([
    ["from above", [3, 3, 20], [0, 0, -1], 15],
    ["from below: ghosts have two sides", [3, 3, -1], [0, 0, 1], 6],
    ["aslant", [0, 3, 15], [0.6, 0, -0.8], 12.5],
    ["beside it", [13, 3, 20], [0, 0, -1], null],
    ["pointing away", [3, 3, 20], [0, 0, 1], null],
  ])("%s", (_, origin, dir, want) => {
    const got = rayHitsModel(square(), origin, dir);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want, 6);
  });

  it("skips a ghost too big to test", () => {
    const big = new Uint32Array(GHOST_PICK_INDICES + 3);
    big.set([0, 1, 2, 0, 2, 3]);
    expect(rayHitsModel(square(big), [3, 3, 20], [0, 0, -1])).toBeNull();
  });
});

describe("a ghost following the shown recipe", () => {
  const recipe: Recipe = {
    version: 3,
    title: "T",
    parameters: [{ id: "w", label: "W", value: 12, min: 0, max: 100, step: 1 }],
    features: [
      box("lid", { at: [30, 0, 20] }),
      box("tied", { at: ["w", 0, 0] }),
      {
        id: "g",
        op: "add",
        at: [5, 5, 0],
        rotate: [0, 0, 90],
        shape: { kind: "group", features: [box("inner", { at: [10, 0, 3] })] },
      },
    ],
  };
  const apply = (m: number[], p: readonly number[]) =>
    [0, 1, 2].map((r) => m[r * 4]! * p[0]! + m[r * 4 + 1]! * p[1]! + m[r * 4 + 2]! * p[2]! + m[r * 4 + 3]!);

  // The alignment previewed is the edit its click commits: the ghost goes where that puts the part.
  it.each<[string, string, Vec3]>([
    ["a left-sides alignment", "lid", [-20, 0, 0]],
    ["onto the bed", "lid", [0, 0, -15]],
    ["a part placed by a parameter", "tied", [8, 0, 0]],
    ["a part inside a turned group", "g/inner", [-7, 2.5, -3]],
  ])("%s", (_, path, delta) => {
    const moved = movesIntent("Align", new Map([[path, delta]])).apply(recipe) as Recipe;
    const m = ghostShift(recipe, moved, path);
    for (const p of [
      [0, 0, 0],
      [3, -4, 7],
    ])
      apply(m, p).forEach((v, i) => expect(v).toBeCloseTo(p[i]! + delta[i]!, 9));
  });

  it("stays put when the recipe is the one it was built from, or lacks the part", () => {
    expect(ghostShift(recipe, recipe, "lid")).toEqual([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
    expect(ghostShift(recipe, { ...recipe, features: [] }, "lid")).toEqual([
      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
    ]);
  });
});

describe("the selected part's ghost during a live edit", () => {
  it("goes where the previewed alignment puts the part, before the back end's preview shows", async () => {
    const page = { workbench: createWorkbench({ client: new CommandClient(new FakeShell()), storage: null }) };
    const recipe: Recipe = { version: 3, title: "T", features: [box("lid", { at: [30, 0, 20] }), box("base")] };
    page.workbench.applyProjectView(
      testView("p1", { revision: "r1", revisionNumber: 1, revisionCount: 1, recipe }),
      false,
    );
    page.workbench.store.setState({
      settings: {} as never,
      shown: { key: "p1:r1", draft: false, preview: false },
      selection: ["lid"],
    });
    const placed = new Map<string, number[]>();
    const stage = {
      canvas: new EventTarget(),
      tools: {
        ghost: (key: string, model: unknown) => (model ? placed.set(key, new Matrix4().elements) : placed.delete(key)),
        moveGhost: (key: string, m: Matrix4) => placed.set(key, [...m.elements]),
      },
    };
    const ghosts = new HoleGhosts(stage as never, page.workbench, createGizmoState(null), {
      ghost: async () => new ArrayBuffer(8),
      prepare: async () => ({ parts: [] }) as never,
    });
    const settle = () => new Promise((r) => setTimeout(r, 0));
    await settle();
    await settle();
    expect(placed.get("feature:lid")?.slice(12, 15)).toEqual([0, 0, 0]);
    expect(page.workbench.startLiveEdit(movesIntent("Align", new Map([["lid", [-20, 0, -15] as Vec3]])))).toBe(true);
    // Three's matrices are column-major: the translation is elements 12 to 14.
    expect(placed.get("feature:lid")?.slice(12, 15)).toEqual([-20, 0, -15]);
    page.workbench.endLiveEdit(false);
    expect(placed.get("feature:lid")?.slice(12, 15)).toEqual([0, 0, 0]);
    ghosts.dispose();
  });
});

describe("the ghosts of a range of selected parts", () => {
  const recipe: Recipe = { version: 3, title: "T", features: [box("a"), box("b"), box("c")] };
  const setUp = () => {
    const workbench = createWorkbench({ client: new CommandClient(new FakeShell()), storage: null });
    workbench.applyProjectView(testView("p1", { revision: "r1", revisionNumber: 1, revisionCount: 1, recipe }), false);
    workbench.store.setState({ settings: {} as never, shown: { key: "p1:r1", draft: false, preview: false } });
    // Each call to the stage's ghost operation is a change the view draws: the tasks they came in.
    const shownIn: string[][] = [];
    let task: string[] | null = null;
    const stage = {
      canvas: new EventTarget(),
      tools: {
        ghost: (key: string, model: unknown) => {
          if (!model) return;
          if (!task) {
            task = [];
            shownIn.push(task);
            setTimeout(() => (task = null), 0);
          }
          task.push(key);
        },
        moveGhost: () => {},
      },
    };
    const answers = new Map<string, () => void>();
    const ghosts = new HoleGhosts(stage as never, workbench, createGizmoState(null), {
      ghost: (_, path) => new Promise((done) => answers.set(path, () => done(new ArrayBuffer(8)))),
      prepare: async () => ({ parts: [] }) as never,
    });
    return { workbench, shownIn, answers, ghosts };
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("shows them together once the last has arrived, in one change of the view", async () => {
    const { workbench, shownIn, answers, ghosts } = setUp();
    workbench.select(["a", "b", "c"]);
    for (const path of ["a", "b", "c"]) {
      await settle();
      expect(shownIn).toEqual([]);
      answers.get(path)!();
    }
    await settle();
    await settle();
    expect(shownIn).toEqual([["feature:a", "feature:b", "feature:c"]]);
    ghosts.dispose();
  });

  it("shows the ones in hand when the rest take long", async () => {
    const { workbench, shownIn, answers, ghosts } = setUp();
    workbench.select(["a", "b"]);
    await settle();
    answers.get("a")!();
    await new Promise((r) => setTimeout(r, GHOST_BATCH_MS + 50));
    expect(shownIn).toEqual([["feature:a"]]);
    answers.get("b")!();
    await settle();
    await settle();
    expect(shownIn).toEqual([["feature:a"], ["feature:b"]]);
    ghosts.dispose();
  });

  it("waits for a pause in the clicks when they arrive from the back end meanwhile, but not when at hand", async () => {
    const clicks = new EventTarget();
    vi.stubGlobal("window", clicks);
    try {
      const { workbench, shownIn, answers, ghosts } = setUp();
      workbench.select(["a"]);
      await settle();
      clicks.dispatchEvent(new Event("click"));
      answers.get("a")!();
      await settle();
      await settle();
      expect(shownIn).toEqual([]);
      await new Promise((r) => setTimeout(r, GHOST_QUIET_MS + 20));
      expect(shownIn).toEqual([["feature:a"]]);
      // Selected again after a click: the ghost at hand comes in the selection's own task.
      workbench.select(["b"]);
      await settle();
      clicks.dispatchEvent(new Event("click"));
      workbench.select(["a"]);
      await Promise.resolve();
      await Promise.resolve();
      await Promise.resolve();
      expect(shownIn.length).toBe(2);
      ghosts.dispose();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows a single part's ghost as soon as it arrives", async () => {
    const { workbench, shownIn, answers, ghosts } = setUp();
    workbench.select(["b"]);
    await settle();
    answers.get("b")!();
    await settle();
    await settle();
    expect(shownIn).toEqual([["feature:b"]]);
    ghosts.dispose();
  });
});
