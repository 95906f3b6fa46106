// The page's modules import one another without a cycle: a cycle makes what a module sees of
// another depend on which of them loaded first, and ties files together that read as separate.
//
// Only imports that stay in the built page count. `import type`, `export type` and imports whose
// every name is marked `type` are dropped by the compiler, so they cannot close a cycle at run
// time and are left out. An import that is not marked counts even when its names serve only as
// types: whether the compiler keeps it then depends on how the file uses them, and marking the
// import says so where the reader sees it. `import()` loads later and on demand, so it is left out.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.d\.ts$/.test(name) ? [path] : [];
  });
}

function typeOnly(node: ts.ImportDeclaration | ts.ExportDeclaration): boolean {
  if (ts.isExportDeclaration(node)) {
    if (node.isTypeOnly) return true;
    const clause = node.exportClause;
    return (
      !!clause && ts.isNamedExports(clause) && clause.elements.length > 0 && clause.elements.every((e) => e.isTypeOnly)
    );
  }
  const clause = node.importClause;
  if (!clause) return false; // a bare `import "x"` runs x
  if (clause.isTypeOnly) return true;
  if (clause.name) return false;
  const bindings = clause.namedBindings;
  return (
    !!bindings &&
    ts.isNamedImports(bindings) &&
    bindings.elements.length > 0 &&
    bindings.elements.every((e) => e.isTypeOnly)
  );
}

/** The files under `root` that `path` imports at run time. */
function runtimeImports(path: string, text: string, known: Set<string>): string[] {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false);
  const found: string[] = [];
  for (const node of file.statements) {
    if (!ts.isImportDeclaration(node) && !ts.isExportDeclaration(node)) continue;
    const spec = node.moduleSpecifier;
    if (!spec || !ts.isStringLiteral(spec) || !spec.text.startsWith(".") || typeOnly(node)) continue;
    const base = resolve(dirname(path), spec.text);
    const target = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find((p) =>
      known.has(p),
    );
    if (target) found.push(target);
  }
  return found;
}

/** Each group of modules that reach one another, with one closed path through some of them. */
function cycles(graph: Map<string, string[]>): { path: string[]; members: string[] }[] {
  // Tarjan's strongly connected components, then one closed path inside each component.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  let next = 0;
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next);
    next++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const group: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || (graph.get(v) ?? []).includes(v)) groups.push(group);
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);

  return groups.map((group) => ({ path: closedPath(graph, group), members: group }));
}

function closedPath(graph: Map<string, string[]>, group: string[]): string[] {
  const members = new Set(group);
  const start = [...group].sort()[0]!;
  // The shortest way back to the start through the group's members.
  const from = new Map<string, string>();
  const queue = [start];
  for (let i = 0; i < queue.length; i++) {
    const v = queue[i]!;
    for (const w of graph.get(v) ?? []) {
      if (!members.has(w)) continue;
      if (w === start) {
        const path = [v];
        while (path[0] !== start) path.unshift(from.get(path[0]!)!);
        return [...path, start];
      }
      if (!from.has(w)) {
        from.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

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
    const files = sources(root);
    const known = new Set(files);
    const graph = new Map(files.map((path) => [path, runtimeImports(path, readFileSync(path, "utf8"), known)]));
    const name = (path: string) => relative(root, path);
    // A group can hold more files than the one path shown for it; every file in it lies on a cycle.
    const found = cycles(graph).map(({ path, members }) => {
      const shown = path.map(name).join(" → ");
      return members.length < path.length ? shown : `${shown} (the group: ${members.map(name).sort().join(", ")})`;
    });
    expect(found).toEqual([]);
  });
});
