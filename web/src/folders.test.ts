// The page's top folders import one another in one direction: the shared parts below, the
// workbench between, the features above it and the shell on top. A folder that reaches a folder
// which reaches it back ties the two together, so neither can be read or changed alone; a shared
// part that imports a feature stops being shared. Type imports count: the compiler drops them,
// but the folder that names another's types is still read and changed with it. Tests may reach
// anywhere and are left out; what counts as an import is said in `testing/module-graph.ts`.
import { relative, sep } from "node:path";
import { describe, expect, it } from "vitest";
import { cycles, fileImports, importGraph } from "./testing/module-graph";

/** The house, from the ground up. A folder may import its own floor and the floors below. */
export const FLOORS: readonly (readonly string[])[] = [
  // the boundary with the back end, the recipe logic, the brand's pictures
  ["api", "brand", "recipe"],
  // the model documents, the graphics adapter and the page's controls
  ["controls", "graphics", "model"],
  // the workbench: the open design's store, its edit pipeline and the page's objects
  ["workbench"],
  // the features
  [
    "about",
    "chat",
    "clipboard",
    "colors",
    "export",
    "help",
    "home",
    "import",
    "inspector",
    "lesson",
    "library",
    "paint",
    "palette",
    "parts",
    "photo",
    "print",
    "settings",
    "viewport",
  ],
  // the screens' frame and the page's start
  ["shell", "."],
  // what the tests build pages from
  ["testing"],
];

/** The top folders and which top folders each imports, from a graph of files under `root`. */
export function folderGraph(root: string, files: Map<string, string[]>): Map<string, string[]> {
  const top = (path: string) => {
    const parts = relative(root, path).split(sep);
    return parts.length > 1 ? parts[0]! : ".";
  };
  const folders = new Map<string, Set<string>>();
  for (const [file, imports] of files) {
    const from = top(file);
    const to = folders.get(from) ?? new Set<string>();
    folders.set(from, to);
    for (const target of imports) if (top(target) !== from) to.add(top(target));
  }
  return new Map([...folders].sort(([a], [b]) => a.localeCompare(b)).map(([f, to]) => [f, [...to].sort()]));
}

/** What is wrong with the folders' imports, one sentence each. */
export function houseFaults(folders: Map<string, string[]>, floors: readonly (readonly string[])[]): string[] {
  const floor = new Map(floors.flatMap((names, i) => names.map((name) => [name, i] as const)));
  const faults: string[] = [];
  for (const [from, imports] of folders) {
    if (!floor.has(from)) {
      faults.push(`${from}/ is on no floor of the house: say where it belongs in FLOORS.`);
      continue;
    }
    for (const to of imports) {
      if (floor.has(to) && floor.get(to)! > floor.get(from)!)
        faults.push(`${from}/ imports ${to}/, which is above it.`);
    }
  }
  for (const { path, members } of cycles(folders)) {
    const others = members.filter((m) => !path.includes(m)).sort();
    const also = others.length ? `, and ${others.join(", ")} lie on loops with them` : "";
    faults.push(`The folders reach one another: ${path.join(" → ")}${also}.`);
  }
  return faults;
}

const root = import.meta.dirname;

describe("page folders", () => {
  it("find a folder above its importer, a loop and a folder with no floor", () => {
    const floors = [["low"], ["a", "b"], ["high"]];
    const folders = new Map([
      ["low", ["high"]],
      ["a", ["b", "low"]],
      ["b", ["a"]],
      ["high", ["a", "low"]],
      ["stray", []],
    ]);
    expect(houseFaults(folders, floors)).toEqual([
      "low/ imports high/, which is above it.",
      "stray/ is on no floor of the house: say where it belongs in FLOORS.",
      "The folders reach one another: a → b → a, and high, low lie on loops with them.",
    ]);
    expect(
      houseFaults(
        new Map([
          ["high", ["low"]],
          ["low", []],
        ]),
        floors,
      ),
    ).toEqual([]);
  });

  it("name the folder of each import", () => {
    const files = new Map([
      [`${root}/App.tsx`, [`${root}/shell/Shell.tsx`]],
      [`${root}/shell/Shell.tsx`, [`${root}/shell/Panels.tsx`, `${root}/api/client.ts`]],
      [`${root}/shell/Panels.tsx`, []],
      [`${root}/api/client.ts`, []],
    ]);
    expect(folderGraph(root, files)).toEqual(
      new Map([
        [".", ["shell"]],
        ["api", []],
        ["shell", ["api"]],
      ]),
    );
  });

  it("count the imports of types too", () => {
    const known = new Set([`${root}/api/a.ts`, `${root}/api/b.ts`, `${root}/api/c.ts`, `${root}/api/d.ts`]);
    const text = [
      'import type { A } from "../api/a";',
      'import { type B } from "../api/b";',
      'export type { C } from "../api/c";',
      "const d = () => import('../api/d');",
    ].join("\n");
    expect(fileImports(`${root}/shell/m.ts`, text, known, true)).toEqual([...known].slice(0, 3));
  });

  it("keep one direction", () => {
    const files = importGraph(root, (path) => !/\.test\.tsx?$/.test(path), true);
    expect(houseFaults(folderGraph(root, files), FLOORS)).toEqual([]);
  });
});
