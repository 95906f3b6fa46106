// Rules the whole page keeps, checked over its sources.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : [];
  });
}

const root = import.meta.dirname;
const files = sources(root).map((path) => ({ path: relative(root, path), text: readFileSync(path, "utf8") }));

describe("page sources", () => {
  it("render outside text as text, never as HTML", () => {
    const offenders = files.filter((f) =>
      /dangerouslySetInnerHTML|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML/.test(f.text),
    );
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("never emit events of their own through the shell", () => {
    const offenders = files.filter((f) => /plugin:event\|emit|\.emit\(/.test(f.text) && !f.path.startsWith("testing/"));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("write the workbench store only through its own actions", () => {
    // The store's fields each have one writer, in workbench/; everything else calls its actions.
    const offenders = files.filter((f) => {
      if (f.path.startsWith("testing/") || /\.test\.tsx$/.test(f.path)) return false;
      if (/workbench\.store\.setState\(/.test(f.text)) return true;
      const names = [
        ...[...f.text.matchAll(/const (\w+)(?:: [\w<>]+)? = (?:\w+\.)?workbench\.store\b/g)].map((m) => m[1]!),
        ...(/const \{[^}]*\bstore\b[^}]*\} = (?:\w+\.)?workbench\b/.test(f.text) ? ["store"] : []),
      ];
      return names.some((name) => new RegExp(`\\b${name}\\.setState\\(`).test(f.text));
    });
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("type what they hand on rather than cast it to never", () => {
    // `as never` fits any slot, so it hides every later change of the type it stands in for.
    const offenders = files.filter((f) => !/\.test\.tsx$/.test(f.path) && /\bas never\b/.test(f.text));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });
});
