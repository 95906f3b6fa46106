import { readdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Illustration, type IllustrationProps } from "./Illustration";
import { ILLUSTRATIONS } from "./illustrations";
import { Lockup, type LockupProps } from "./Lockup";
import { BrandMark, type BrandMarkProps } from "./Mark";
import { markPaths, markWeight, type MarkWeight } from "./mark";

const mark = (props: BrandMarkProps) => renderToStaticMarkup(createElement(BrandMark, props));
const lockup = (props: LockupProps) => renderToStaticMarkup(createElement(Lockup, props));
const fills = (svg: string) => [...svg.matchAll(/fill="([^"]+)"/g)].map((m) => m[1]);

describe("the brand mark", () => {
  it("draws in the weight its size asks for", () => {
    const rows: [number, MarkWeight][] = [
      [16, "small"],
      [27.9, "small"],
      [28, "medium"],
      [55, "medium"],
      [56, "large"],
      [96, "large"],
    ];
    expect(rows.map(([size]) => markWeight(size))).toEqual(rows.map(([, weight]) => weight));
  });

  it("scales the inner hexagon about the centre to each weight's top corner and right edge", () => {
    // weight, inner top corner, inner right edge x
    const rows: [MarkWeight, string, string][] = [
      ["large", "50 2.483", "91.151"],
      ["medium", "50 4.388", "89.501"],
      ["small", "50 7.159", "87.101"],
    ];
    for (const [weight, top, right] of rows) {
      const inner = markPaths(weight).outline.split("ZM")[1]!;
      expect(inner.startsWith(top), weight).toBe(true);
      expect(inner.split("L")[1]!.startsWith(`${right} `), weight).toBe(true);
    }
    expect(markPaths("medium").top).toBe("M50 16.4L75.898 31.352L50 46.305L24.102 31.352Z");
  });

  it("takes the page's colours, a forced tone's, or the current text colour", () => {
    // Outside a page the theme is light.
    expect(fills(mark({}))).toEqual(["#666A76", "#C4C7CF", "#4E525D", "#878B97"]);
    expect(fills(mark({ tone: "dark" }))).toEqual(["#BFC1C8", "#E4E4E7", "#777B86", "#A7AAB4"]);
    expect(fills(mark({ tone: "dark", currentColor: true }))).toEqual(Array(4).fill("currentColor"));
    expect(mark({ size: 20 })).toContain('width="20" height="20" viewBox="0 0 100 100" aria-hidden="true"');
  });
});

describe("the lockup", () => {
  it("is one image named Quillmere, with the tagline when it shows", () => {
    expect(lockup({})).toMatch(/^<div role="img" aria-label="Quillmere" /);
    expect(lockup({ tagline: true })).toContain('aria-label="Quillmere. Create without limits."');
    expect(lockup({ tagline: true })).toContain(">Create without limits.</div>");
    expect(lockup({})).not.toContain("Create without limits.</div>");
  });

  it("sizes the word and tagline from the mark, beside it or below it", () => {
    const beside = lockup({ tagline: true });
    expect(beside).toContain('width="32"');
    expect(beside).toContain("gap:9.6px");
    expect(beside).toContain("font-size:16px;text-transform:uppercase");
    expect(beside).toContain("line-height:1.1;color:var(--muted);font-size:8px;margin-top:4px");
    const stacked = lockup({ stacked: true, size: 100, tagline: true });
    expect(stacked).toContain('width="100"');
    expect(stacked).toContain("font-size:25.5px;text-transform:uppercase;color:var(--text);margin-top:17px");
    expect(stacked).toContain("font-size:14.9px;margin-top:15px");
    expect(lockup({ stacked: true })).toContain('width="96"');
  });

  it("takes fixed colours in a forced tone", () => {
    expect(lockup({ tone: "dark", tagline: true })).toMatch(/color:#FFFFFF.*color:#BFC1C8/);
    expect(lockup({ tone: "light", tagline: true })).toMatch(/color:#19191D.*color:#5B5F6B/);
  });
});

describe("the illustrations", () => {
  const picture = (props: IllustrationProps) => renderToStaticMarkup(createElement(Illustration, props));

  it("are decorative unless told otherwise, at their display size", () => {
    const html = picture({ name: "emptyBed" });
    expect(html).toContain('width="200" height="150" alt="" loading="lazy" decoding="async" draggable="false"');
    expect(html).toContain("max-width:100%;height:auto");
    expect(picture({ name: "emptyBed", decorative: false })).toContain(
      'alt="A small cube about to land on an empty build plate"',
    );
  });

  it("are stored at twice their display size, opaque only for the hero and the banner", () => {
    const root = join(import.meta.dirname, "illustrations");
    const pictures = readdirSync(root).filter((name) => name.endsWith(".webp"));
    expect(pictures).toHaveLength(11);
    for (const [name, entry] of Object.entries(ILLUSTRATIONS)) {
      for (const file of [entry.light, "dark" in entry ? entry.dark : null].filter(Boolean)) {
        const header = readFileSync(join(root, basename(file!)));
        const size = webpSize(header);
        expect(size, `${name}: ${file}`).toEqual({
          width: 2 * entry.width,
          height: 2 * entry.height,
          alpha: !("dark" in entry),
        });
      }
    }
  });
});

/** The canvas size and alpha flag of a WebP file (its VP8X, VP8L or VP8 header). */
function webpSize(bytes: Buffer): { width: number; height: number; alpha: boolean } {
  const chunk = bytes.toString("ascii", 12, 16);
  if (chunk === "VP8X") {
    return {
      width: 1 + bytes.readUIntLE(24, 3),
      height: 1 + bytes.readUIntLE(27, 3),
      alpha: (bytes[20]! & 0x10) !== 0,
    };
  }
  if (chunk === "VP8L") {
    const bits = bytes.readUInt32LE(21);
    return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >> 14) & 0x3fff), alpha: ((bits >> 28) & 1) === 1 };
  }
  return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff, alpha: false };
}
