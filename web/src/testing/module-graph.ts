// The page's modules and the imports between them, for the checks that keep the page's import
// graph in order.
//
// Between modules, only imports that stay in the built page count, as only they can close a
// cycle at run time: `import type`, `export type` and imports whose every name is marked `type`
// are dropped by the compiler and left out. An import that is not marked counts even when its
// names serve only as types: whether the compiler keeps it then depends on how the file uses
// them, and marking the import says so where the reader sees it. Between folders, the type
// imports count as well: a folder that names another's types is read and changed with it,
// whatever the compiler keeps. `import()` loads later and on demand, so it is always left out.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import ts from "typescript";

export function sources(dir: string): string[] {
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
export function runtimeImports(path: string, text: string, known: Set<string>): string[] {
  return fileImports(path, text, known, false);
}

/** The files under `root` that `path` imports, with those it imports only for their types when `types`. */
export function fileImports(path: string, text: string, known: Set<string>, types: boolean): string[] {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false);
  const found: string[] = [];
  for (const node of file.statements) {
    if (!ts.isImportDeclaration(node) && !ts.isExportDeclaration(node)) continue;
    const spec = node.moduleSpecifier;
    if (!spec || !ts.isStringLiteral(spec) || !spec.text.startsWith(".") || (!types && typeOnly(node))) continue;
    const base = resolve(dirname(path), spec.text);
    const target = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find((p) =>
      known.has(p),
    );
    if (target) found.push(target);
  }
  return found;
}

/** Each group of modules that reach one another, with one closed path through some of them. */
export function cycles(graph: Map<string, string[]>): { path: string[]; members: string[] }[] {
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

/** Every file under `root` with the files it imports at run time, or also for types when `types`. */
export function importGraph(
  root: string,
  keep: (path: string) => boolean = () => true,
  types = false,
): Map<string, string[]> {
  const files = sources(root).filter(keep);
  const known = new Set(files);
  return new Map(files.map((path) => [path, fileImports(path, readFileSync(path, "utf8"), known, types)]));
}
