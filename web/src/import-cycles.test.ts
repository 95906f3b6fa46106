// The page's modules import one another without a cycle: a cycle makes what a module sees of
// another depend on which of them loaded first, and ties files together that read as separate.
// What counts as an import is said in `testing/module-graph.ts`.
import { relative } from "node:path";
import { describe, expect, it } from "vitest";
import { cycles, importGraph, runtimeImports } from "./testing/module-graph";

const root = import.meta.dirname;

describe("page imports", () => {
  it("find a cycle and its path", () => {
    const graph = new Map([
      ["a", ["b"]],
      ["b", ["c", "d"]],
      ["c", ["a"]],
      ["d", []],
      ["e", ["e"]],
    ]);
    expect(cycles(graph).map((c) => c.path)).toEqual([
      ["a", "b", "c", "a"],
      ["e", "e"],
    ]);
    expect(
      cycles(
        new Map([
          ["a", ["b"]],
          ["b", []],
        ]),
      ),
    ).toEqual([]);
  });

  it("leave out what the compiler drops", () => {
    const known = new Set(["/p/a.ts", "/p/b.tsx", "/p/c/index.ts", "/p/d.ts", "/p/e.ts", "/p/f.ts"]);
    const text = [
      'import type { A } from "./a";',
      'import { type B } from "./b";',
      'export type { C } from "./c";',
      'import { type D, d } from "./d";',
      'import "./e";',
      'export * from "./f";',
      'import { x } from "three";',
      "const later = () => import('./a');",
    ].join("\n");
    expect(runtimeImports("/p/m.ts", text, known)).toEqual(["/p/d.ts", "/p/e.ts", "/p/f.ts"]);
  });

  it("form no cycle", () => {
    const graph = importGraph(root);
    const name = (path: string) => relative(root, path);
    // A group can hold more files than the one path shown for it; every file in it lies on a cycle.
    const found = cycles(graph).map(({ path, members }) => {
      const shown = path.map(name).join(" → ");
      return members.length < path.length ? shown : `${shown} (the group: ${members.map(name).sort().join(", ")})`;
    });
    expect(found).toEqual([]);
  });
});
