// @vitest-environment happy-dom
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { revealParts } from "./reveal-parts";

const SRC = join(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const at = join(dir, e.name);
    if (e.isDirectory()) return sources(at);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [at] : [];
  });
}

describe("revealing parts", () => {
  it.each([
    ["one part", ["lid"], [{ paths: ["lid"], pulse: true }]],
    ["parts inside a group", ["box/handle", "box/lid"], [{ paths: ["box/handle", "box/lid"], pulse: true }]],
    ["no parts", [], []],
  ])("%s", async (_, paths, events) => {
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener("quillmere:reveal", listen);
    try {
      await revealParts(paths);
    } finally {
      window.removeEventListener("quillmere:reveal", listen);
    }
    expect(seen).toEqual(events);
  });

  it("is loaded on demand: no page module imports it statically", () => {
    const static_ = sources(SRC).filter((file) =>
      /^\s*import\s[^;]*from\s+["'][./]*(viewport\/)?reveal["']/m.test(readFileSync(file, "utf8")),
    );
    expect(static_.map((f) => relative(SRC, f))).toEqual([]);
  });
});
