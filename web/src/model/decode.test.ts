// The decoder against the back end's own test vectors (written by its encoder), with the rows
// where the page's header reader words a refusal its own way, and the page's writer against
// both: documents the back end wrote come back byte for byte, and the documents the page
// writes into web/src/model/vectors/ are read by the back end's vector test.
import { readFileSync, writeFileSync, readdirSync, rmSync, mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { cube, model, region, summary, tetrahedron } from "../testing/models";
import { decodeModel, validateModel } from "./decode";
import { encodeModel } from "./encode";
import { NO_ENTRY, type DecodedModel } from "./types";

const backEnd = resolve(import.meta.dirname, "../../../libs/tl-model/tests/vectors");
const pageVectors = resolve(import.meta.dirname, "vectors");

interface Entry {
  file: string;
  error?: string;
  summary?: ReturnType<typeof summary>;
  zeroPaddedTo?: number;
}

const index: Entry[] = JSON.parse(readFileSync(join(backEnd, "index.json"), "utf8")).vectors;

function bytesOf(entry: Entry, dir = backEnd): Uint8Array {
  const file = readFileSync(join(dir, entry.file));
  const bytes = new Uint8Array(Math.max(file.length, entry.zeroPaddedTo ?? 0));
  bytes.set(file);
  return bytes;
}

function outcome(bytes: Uint8Array): { error: string } | { summary: ReturnType<typeof summary> } {
  try {
    // Through JSON, as the back end's index holds it (which also makes −0 and 0 one value).
    return { summary: JSON.parse(JSON.stringify(summary(decodeModel(bytes)))) };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

const damaged = "The model header is damaged: ";

// The header reader is the page's own: its sentences name the field and the kind of value
// found, without the back end's line and column. A JSON syntax error carries the browser's own
// wording, so only its start is fixed. The back end refuses a repeated key; JSON.parse keeps
// the last one, so the page reads that document (the repeated key holds the same value).
const PAGE_WORDING: Record<string, string | RegExp | "decodes"> = {
  "header-syntax.bin": new RegExp(`^${damaged}\\S`),
  "header-trailing.bin": new RegExp(`^${damaged}\\S`),
  "header-duplicate.bin": "decodes",
  "header-missing.bin": `${damaged}missing field \`regions\``,
  "header-array-length.bin": `${damaged}the header should be an object, not a list`,
  "header-type.bin": `${damaged}\`object\` should be a whole number from 0 to 65535`,
  "header-range.bin": `${damaged}\`object\` should be a whole number from 0 to 65535`,
  "lenient-header.bin": `${damaged}a filament should be an object, not a list`,
  "too-many-regions.bin": `${damaged}a region should be an object, not a list`,
  "too-many-triangles.bin": `${damaged}a region should be an object, not a list`,
  "too-many-vertices.bin": `${damaged}a region should be an object, not a list`,
};

describe("decoding the back end's vectors", () => {
  it.each(index.map((e) => [e.file, e] as const))("%s", (file, entry) => {
    const got = outcome(bytesOf(entry));
    const wording = PAGE_WORDING[file];
    if (wording === "decodes") {
      expect(got).toHaveProperty("summary");
    } else if (wording instanceof RegExp) {
      expect("error" in got && got.error).toMatch(wording);
    } else if (wording !== undefined) {
      expect(got).toEqual({ error: wording });
    } else if (entry.error !== undefined) {
      expect(got).toEqual({ error: entry.error });
    } else {
      expect(got).toEqual({ summary: JSON.parse(JSON.stringify(entry.summary)) });
    }
  });

  it("covers every vector the page words its own way", () => {
    expect(Object.keys(PAGE_WORDING).filter((f) => !index.some((e) => e.file === f))).toEqual([]);
  });
});

// Headers of the page's own reader that the back end's vectors do not reach.
function document(header: string, tail: number[] = []): Uint8Array {
  const text = new TextEncoder().encode(header);
  const length = (8 + text.length + 3) & ~3;
  const out = new Uint8Array(length + tail.length);
  out.set([0x54, 0x4c, 0x30, 0x32]);
  new DataView(out.buffer).setUint32(4, text.length, true);
  out.set(text, 8);
  out.set(tail, length);
  return out;
}
const filament = `{"id":"main","name":"Main","color":"#D28F61"}`;
const head = (regions: string, extra = "") =>
  `{"palette":[${filament}],"objects":[{"name":"M"}]${extra},"regions":[${regions}]}`;

describe("the page's header reader", () => {
  it.each([
    ["a header that is a number", "7", "the header should be an object, not number"],
    ["a null filament", `{"palette":[null],"objects":[],"regions":[]}`, "a filament should be an object, not null"],
    [
      "an object that is text",
      `{"palette":[],"objects":["A"],"regions":[]}`,
      "an object should be an object, not string",
    ],
    ["a region that is true", head("true"), "a region should be an object, not boolean"],
    ["palette not a list", `{"palette":{},"objects":[],"regions":[]}`, "`palette` should be a list, not object"],
    ["objects missing", `{"palette":[],"regions":[]}`, "missing field `objects`"],
    ["a feature id that is a number", head("", `,"features":[1]`), "`features` should be text, not number"],
    ["features that is null", head("", `,"features":null`), "`features` should be a list, not null"],
    [
      "a filament without a name",
      `{"palette":[{"id":"a","color":"#000000"}],"objects":[],"regions":[]}`,
      "missing field `name`",
    ],
    [
      "a material that is a number",
      `{"palette":[{"id":"a","name":"A","color":"#000000","material":3}],"objects":[],"regions":[]}`,
      "`material` should be text, not number",
    ],
    [
      "a half object",
      head(`{"object":2.5,"filament":0,"vertices":4,"triangles":4}`),
      "`object` should be a whole number from 0 to 65535",
    ],
    [
      "negative filament",
      head(`{"object":0,"filament":-1,"vertices":4,"triangles":4}`),
      "`filament` should be a whole number from 0 to 65535",
    ],
    [
      "vertices missing",
      head(`{"object":0,"filament":0,"triangles":4}`),
      "`vertices` should be a whole number from 0 to 4294967295",
    ],
    [
      "triangles too many",
      head(`{"object":0,"filament":0,"vertices":4,"triangles":4294967296}`),
      "`triangles` should be a whole number from 0 to 4294967295",
    ],
    [
      "paint as text",
      head(`{"object":0,"filament":0,"vertices":4,"triangles":4,"paint":"yes"}`),
      "`paint` should be true or false, not string",
    ],
    [
      "paint null",
      head(`{"object":0,"filament":0,"vertices":4,"triangles":4,"paint":null}`),
      "`paint` should be true or false, not null",
    ],
  ])("%s", (_, header, message) => {
    expect(() => decodeModel(document(header))).toThrow(damaged + message);
  });

  it("refuses a header that is not UTF-8", () => {
    const bytes = document(`{"palette":[],"objects":[],"regions":[]}`);
    bytes[20] = 0xff;
    expect(() => decodeModel(bytes)).toThrow(/^The model header is damaged: /);
  });

  it("reads a null material as none and ignores keys it does not name", () => {
    const t = tetrahedron();
    const tail = new Uint8Array(12 * 4 + 12 * 4 + 8);
    const view = new DataView(tail.buffer);
    t.positions.forEach((v, i) => view.setFloat32(4 * i, v, true));
    t.indices.forEach((v, i) => view.setUint32(48 + 4 * i, v, true));
    for (let i = 0; i < 4; i++) view.setUint16(96 + 2 * i, NO_ENTRY, true);
    const header = `{"palette":[{"id":"main","name":"Main","color":"#D28F61","material":null,"x":1}],"objects":[{"name":"M","y":[]}],"regions":[{"object":0,"filament":0,"vertices":4,"triangles":4,"paint":false,"z":{}}],"version":7}`;
    const decoded = decodeModel(document(header, [...tail]));
    expect(decoded.palette).toEqual([{ id: "main", name: "Main", color: "#D28F61" }]);
    expect(decoded.features).toEqual([]);
    expect(decoded.regions[0].paint).toBeUndefined();
  });
});

describe("validation of decoded models", () => {
  const one = (fields: Parameters<typeof region>[1] = {}, mesh = tetrahedron()) => [region(mesh, fields)];
  const many = (n: number, make: (i: number) => { id: string; name: string; color: string }) =>
    Array.from({ length: n }, (_, i) => make(i));
  it.each<[string, DecodedModel, string]>([
    ["an empty palette", model(one(), { palette: [] }), "A model needs 1 to 32 filaments."],
    [
      "33 filaments",
      model(one(), { palette: many(33, (i) => ({ id: `f${i}`, name: "F", color: "#000000" })) }),
      "A model needs 1 to 32 filaments.",
    ],
    [
      "a blank id",
      model(one(), { palette: [{ id: " \t", name: "F", color: "#000000" }] }),
      "Every filament needs its own id.",
    ],
    [
      "a short colour",
      model(one(), { palette: [{ id: "red", name: "F", color: "#FFF" }] }),
      "Filament `red` has an invalid color `#FFF`; use #RRGGBB.",
    ],
    [
      "65 objects",
      model(one(), { objects: many(65, () => ({ id: "", name: "O", color: "" })) }),
      "A model needs 1 to 64 objects.",
    ],
    [
      "4097 feature ids",
      model(one(), { features: Array.from({ length: 4097 }, (_, i) => `f${i}`) }),
      "The model lists too many features.",
    ],
    ["no regions", model([]), "The model has no geometry."],
    [
      "1025 regions",
      model(Array.from({ length: 1025 }, () => region(tetrahedron()))),
      "The model has too many color regions.",
    ],
    ["a missing filament", model(one({ filament: 1 })), "A region refers to a missing object or filament."],
    [
      "three triangles",
      model([region({ positions: tetrahedron().positions, indices: [0, 2, 1, 0, 1, 3, 0, 3, 2] })]),
      "A region has no solid.",
    ],
    [
      "a NaN coordinate",
      model([region({ positions: [NaN, ...tetrahedron().positions.slice(1)], indices: tetrahedron().indices })]),
      "The mesh has an invalid coordinate.",
    ],
    [
      "a coordinate past 20000",
      model([region({ positions: [20000.5, ...tetrahedron().positions.slice(1)], indices: tetrahedron().indices })]),
      "The mesh has an invalid coordinate.",
    ],
    [
      "a repeated corner",
      model([region({ positions: tetrahedron().positions, indices: [0, 0, 1, ...tetrahedron().indices.slice(3)] })]),
      "The mesh has an invalid triangle.",
    ],
    [
      "a feature past the list",
      model(one({ features: [0, 0, 0, 1] }), { features: ["a"] }),
      "A region has invalid feature references.",
    ],
    ["a short paint list", model(one({ paint: [0, 0, 0] })), "A region has invalid paint."],
    ["paint past the palette", model(one({ paint: [0, 0, 0, 1] })), "A region has invalid paint."],
  ])("%s", (_, m, message) => {
    expect(() => validateModel(m)).toThrow(message);
  });

  it("counts the model's totals over all regions", () => {
    const big = { positions: new Array(3 * 1600).fill(0).map((_, i) => i % 7), indices: [] as number[] };
    for (let i = 0; i + 2 < 1600 && big.indices.length < 3 * 1500; i++) big.indices.push(i, i + 1, i + 2);
    // 320 regions of 1500 vertices make 480,000 and stay under; 1001 regions go past.
    const region1500 = region({ positions: big.positions.slice(0, 4500), indices: big.indices.slice(0, 3 * 4) });
    expect(() => decodeModel(encodeModel(model(Array.from({ length: 1001 }, () => region1500))))).toThrow(
      "The model has more than 500000 triangles or 1500000 vertices.",
    );
    expect(() => decodeModel(encodeModel(model(Array.from({ length: 1025 }, () => region(tetrahedron())))))).toThrow(
      "The model has no geometry or too many regions.",
    );
  });
});

describe("single meshes", () => {
  it("read as one region in the default filament without feature references", () => {
    const entry = index.find((e) => e.file === "single-mesh.bin")!;
    const m = decodeModel(bytesOf(entry));
    expect(m.palette).toEqual([{ id: "main", name: "Main", color: "#D28F61" }]);
    expect(m.objects).toEqual([{ name: "Model" }]);
    expect([...new Set(m.regions[0].features)]).toEqual([NO_ENTRY]);
  });
});

describe("writing documents", () => {
  it.each(["cube.bin", "rich.bin"])("gives back the back end's %s byte for byte", (file) => {
    const bytes = bytesOf({ file });
    expect(Buffer.from(encodeModel(decodeModel(bytes)))).toEqual(Buffer.from(bytes));
  });

  it("round-trips a painted region", () => {
    const m = model(
      [
        region(cube(2), {
          filament: 1,
          features: [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, NO_ENTRY],
          paint: [2, NO_ENTRY, 0, 0, 1, 2, 2, NO_ENTRY, 0, 1, 1, 1],
        }),
        region(tetrahedron(3), { object: 1 }),
      ],
      {
        palette: [
          { id: "main", name: "Main", color: "#D28F61" },
          { id: "b", name: "Blue ✓", color: "#0000ff", material: "PETG" },
          { id: "c", name: "C", color: "#00FF00" },
        ],
        objects: [{ name: "Body" }, { name: "Lid" }],
        features: ["a", "a/b"],
      },
    );
    const back = decodeModel(encodeModel(m));
    expect(summary(back)).toEqual(summary(m));
    expect(back.regions[0].paint).toEqual(m.regions[0].paint);
  });

  it("writes missing feature references as none and drops extra entries", () => {
    const m = model(
      [{ ...region(tetrahedron()), features: new Uint16Array([0]), paint: new Uint16Array([0, 0, 0, 0, 0, 0]) }],
      { features: ["a"] },
    );
    const back = decodeModel(encodeModel(m));
    expect([...back.regions[0].features]).toEqual([0, NO_ENTRY, NO_ENTRY, NO_ENTRY]);
    expect([...back.regions[0].paint!]).toEqual([0, 0, 0, 0]);
  });
});

// ---- documents the page writes for the back end's reader ---------------------------------

const PAGE_DOCUMENTS: [string, DecodedModel][] = [
  [
    "page-painted.bin",
    model(
      [
        region(cube(10, [-5, -5, 0]), {
          filament: 0,
          features: [0, 0, 0, 0, 1, 1, 1, 1, 2, 2, NO_ENTRY, NO_ENTRY],
          paint: [1, 1, NO_ENTRY, 2, 0, 0, 0, 0, 0, 0, 0, 0],
        }),
        region(tetrahedron(2.5), { object: 1, filament: 2 }),
      ],
      {
        palette: [
          { id: "main", name: "Main", color: "#D28F61" },
          { id: "silk", name: 'Silk "gold"\t✓', color: "#d4af37", material: "Silk PLA" },
          { id: "g\u0002", name: "Grün", color: "#00AA00" },
        ],
        objects: [{ name: "Body" }, { name: "Knob ✓" }],
        features: ["base", "base/hole", "lid\\hinge"],
      },
    ),
  ],
  [
    "page-plain.bin",
    model([region(cube(0.5, [1.25, -3, 19999])), region(tetrahedron(), { object: 0 })], { features: [] }),
  ],
];

/** The back end writes decimal numbers with a fraction always; integers without one. */
function pretty(value: unknown, decimals: Set<string>, key = "", depth = 0): string {
  const pad = "  ".repeat(depth + 1);
  const close = "  ".repeat(depth);
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    return `[\n${value.map((v) => pad + pretty(v, decimals, key, depth + 1)).join(",\n")}\n${close}]`;
  }
  if (value && typeof value === "object") {
    const entries = Object.entries(value);
    if (entries.length === 0) return "{}";
    return `{\n${entries.map(([k, v]) => `${pad}${JSON.stringify(k)}: ${pretty(v, decimals, k, depth + 1)}`).join(",\n")}\n${close}}`;
  }
  if (typeof value === "number" && decimals.has(key) && Number.isInteger(value)) return value.toFixed(1);
  return JSON.stringify(value);
}

describe("documents for the back end", () => {
  const about =
    "Model documents written by the page's encoder, with the summary of what they read as. Written by web/src/model/decode.test.ts (QM_WRITE_VECTORS=1 npm test); the back end's vector test reads them.";
  const vectors = PAGE_DOCUMENTS.map(([file, m]) => ({ file, bytes: encodeModel(m), summary: summary(m) }));
  const text =
    pretty({ about, vectors: vectors.map(({ file, summary }) => ({ file, summary })) }, new Set(["bounds", "volume"])) +
    "\n";

  if (process.env.QM_WRITE_VECTORS) {
    rmSync(pageVectors, { recursive: true, force: true });
    mkdirSync(pageVectors, { recursive: true });
    for (const v of vectors) writeFileSync(join(pageVectors, v.file), v.bytes);
    writeFileSync(join(pageVectors, "index.json"), text);
  }

  it("are on disk as the encoder writes them now", () => {
    expect(readFileSync(join(pageVectors, "index.json"), "utf8")).toBe(text);
    expect(readdirSync(pageVectors).sort()).toEqual([...vectors.map((v) => v.file), "index.json"].sort());
    for (const v of vectors) expect(Buffer.from(readFileSync(join(pageVectors, v.file)))).toEqual(Buffer.from(v.bytes));
  });

  it.each(vectors.map((v) => [v.file, v] as const))("%s reads back as its summary", (_, v) => {
    expect(summary(decodeModel(v.bytes))).toEqual(v.summary);
  });
});
