// The library tiles' pictures: a tiny software renderer that draws an item's quick meshes from
// above and to the front, shaded by face direction with drawn edges, into 96 × 84 pixels
// averaged from a buffer three times finer. Deterministic, and free of WebGL, so the pictures
// are the same in every browser. Work is split into announced pieces so that a caller can stop
// between them when its time slice is spent.
import { faceTriangles, type Face, type FeatureMesh, type Point, type Tone } from "../recipe/mesh";
import { runToEnd } from "../recipe/steps";

export const PICTURE_WIDTH = 96;
export const PICTURE_HEIGHT = 84;
const FINE = 3;
const W = PICTURE_WIDTH * FINE;
const H = PICTURE_HEIGHT * FINE;
/** CSS pixels of the drawing area (48 × 42 less a 2-pixel margin) in buffer pixels. */
const PX = 2 * FINE;
const FIT_W = 44 * PX;
const FIT_H = 38 * PX;

type RGB = readonly [number, number, number];
const TONES: Record<Tone, { top: RGB; middle: RGB; side: RGB; line: RGB }> = {
  solid: { top: [207, 229, 222], middle: [143, 194, 182], side: [95, 159, 146], line: [62, 116, 104] },
  accent: { top: [250, 228, 170], middle: [237, 195, 91], side: [201, 150, 46], line: [150, 106, 22] },
  hole: { top: [242, 244, 243], middle: [221, 226, 223], side: [195, 203, 199], line: [110, 126, 120] },
};

const DIR = (() => {
  const l = Math.hypot(1, -1, 0.941);
  return [1 / l, -1 / l, 0.941 / l] as const;
})();

const project = (p: Point): [number, number, number] => [
  0.8 * (p[0] + p[1]),
  0.4 * (p[0] - p[1]) - 0.85 * p[2],
  p[0] * DIR[0] + p[1] * DIR[1] + p[2] * DIR[2],
];

const lerp = (a: RGB, b: RGB, t: number): [number, number, number] => [
  a[0] + (b[0] - a[0]) * t,
  a[1] + (b[1] - a[1]) * t,
  a[2] + (b[2] - a[2]) * t,
];

function faceNormal(points: readonly Point[], ring: readonly number[]): [number, number, number] {
  const n: [number, number, number] = [0, 0, 0];
  for (let i = 0; i < ring.length; i++) {
    const a = points[ring[i]!]!;
    const b = points[ring[(i + 1) % ring.length]!]!;
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const l = Math.hypot(n[0], n[1], n[2]) || 1;
  return [n[0] / l, n[1] / l, n[2] / l];
}

export interface Picture {
  width: number;
  height: number;
  /** RGBA, row by row. */
  data: Uint8ClampedArray<ArrayBuffer>;
}

/** Pieces of work (kinds and their units) as the renderer announces them. No piece holds more
 * units than its kind's bound here, nor more than the caller's limit for the kind (a piece
 * holds at least one unit: a point, a buffer row, a triangle's row, a face, a stamp, a row). */
export type PictureWork = "fit" | "clear" | "fill" | "edges" | "lines" | "downsample";
const PIECE: Record<PictureWork, number> = {
  fit: 8192, // points projected
  clear: H, // buffer rows reset
  fill: 65_536, // pixels tested: bounding-box rows of triangles
  edges: 512, // ring corners keyed into the edge table
  lines: 4096, // brush stamps
  downsample: PICTURE_HEIGHT, // output rows
};
/** The most units the caller lets the next piece of a kind hold, out of the renderer's bound. */
export type PieceLimit = (kind: PictureWork, most: number) => number;

type Buffers = { depth: Float64Array; color: Float64Array; covered: Uint8Array };
/** One set of buffers kept between pictures: fresh ones for every picture would be megabytes of
 * garbage each. A picture drawn while another is under way takes its own. */
let spare: Buffers | null = null;

function takeBuffers(): Buffers {
  const b = spare ?? {
    depth: new Float64Array(W * H),
    color: new Float64Array(W * H * 3),
    covered: new Uint8Array(W * H),
  };
  spare = null;
  return b;
}

function clearRows({ depth, color, covered }: Buffers, from: number, to: number) {
  depth.fill(-Infinity, from * W, to * W);
  color.fill(0, from * W * 3, to * W * 3);
  covered.fill(0, from * W, to * W);
}

type Screen = [number, number, number];
type Span = { a: Screen; b: Screen; c: Screen; area: number; x0: number; x1: number; y0: number; y1: number };

/** Draws the scene piece by piece: before each piece it yields the piece's kind and size, and
 * the caller may stop there and resume later. The value at the end is the picture. */
export function* pictureSteps(
  scene: readonly FeatureMesh[],
  limit: PieceLimit = (_, most) => most,
): Generator<{ kind: PictureWork; units: number }, Picture> {
  const most = (kind: PictureWork) => Math.max(1, Math.min(PIECE[kind], Math.floor(limit(kind, PIECE[kind]))));
  // Fit: the projected bounds scaled into the drawing area and centred.
  let [u0, v0, u1, v1] = [Infinity, Infinity, -Infinity, -Infinity];
  let [d0, d1] = [Infinity, -Infinity];
  const points = scene.reduce((n, { mesh }) => n + mesh.points.length, 0);
  let done = 0;
  let left = 0;
  for (const { mesh } of scene)
    for (const p of mesh.points) {
      if (left === 0) {
        left = Math.min(most("fit"), points - done);
        yield { kind: "fit", units: left };
      }
      left--;
      done++;
      const [u, v, d] = project(p);
      u0 = Math.min(u0, u);
      u1 = Math.max(u1, u);
      v0 = Math.min(v0, v);
      v1 = Math.max(v1, v);
      d0 = Math.min(d0, d);
      d1 = Math.max(d1, d);
    }
  const buffers = takeBuffers();
  for (let y = 0; y < H;) {
    const to = Math.min(H, y + most("clear"));
    yield { kind: "clear", units: to - y };
    clearRows(buffers, y, to);
    y = to;
  }
  const { depth, color, covered } = buffers;
  if (!Number.isFinite(u0)) return release(buffers, downsample(color, covered, 0, PICTURE_HEIGHT, null));
  const scale = Math.min(FIT_W / Math.max(u1 - u0, 1e-9), FIT_H / Math.max(v1 - v0, 1e-9));
  const ox = W / 2 - ((u0 + u1) / 2) * scale;
  const oy = H / 2 - ((v0 + v1) / 2) * scale;
  const screen = (p: Point): Screen => {
    const [u, v, d] = project(p);
    return [u * scale + ox, v * scale + oy, d];
  };
  const range = d1 - d0;
  const slack = 0.012 * range + 0.001;

  // Faces, as runs of bounding-box rows of their triangles gathered up to a piece's bound; a
  // large triangle is split between pieces at a row.
  let rows: { span: Span; shade: [number, number, number]; from: number; to: number }[] = [];
  let units = 0;
  let cap = most("fill");
  // Each mesh's points on screen, made for its faces and kept for its edges.
  const onScreen: Screen[][] = [];
  for (let m = 0; m < scene.length; m++) {
    const { mesh, tone } = scene[m]!;
    const pts = (onScreen[m] = mesh.points.map(screen));
    const t = TONES[tone];
    for (const face of mesh.faces) {
      const n = faceNormal(mesh.points, face.ring);
      const a = Math.min(1, Math.max(0, 0.5 + 0.5 * n[2] - 0.5 * n[0]));
      const shade = a < 0.5 ? lerp(t.side, t.middle, a / 0.5) : lerp(t.middle, t.top, (a - 0.5) / 0.5);
      for (const [i, j, k] of faceTriangles(mesh.points, face)) {
        const span = triangleSpan(pts[i]!, pts[j]!, pts[k]!);
        if (!span) continue;
        const width = span.x1 - span.x0 + 1;
        for (let y = span.y0; y <= span.y1;) {
          const room = units ? Math.floor((cap - units) / width) : Math.max(1, Math.floor(cap / width));
          const fit = Math.min(room, span.y1 - y + 1);
          if (fit < 1) {
            yield { kind: "fill", units };
            for (const r of rows) fillRows(r.span, r.shade, r.from, r.to, depth, color, covered);
            rows = [];
            units = 0;
            cap = most("fill");
            continue;
          }
          rows.push({ span, shade, from: y, to: y + fit - 1 });
          units += fit * width;
          y += fit;
        }
      }
    }
  }
  if (rows.length) {
    yield { kind: "fill", units };
    for (const r of rows) fillRows(r.span, r.shade, r.from, r.to, depth, color, covered);
  }

  // Edges: silhouettes, creases over about 30°, and open edges that face the viewer.
  for (let m = 0; m < scene.length; m++) {
    const { mesh, tone } = scene[m]!;
    const pts = onScreen[m]!;
    // Corners that meet share a point's key, made once per point and numbered, so that an edge
    // is known by a number rather than by a string made for each of its corners.
    const numbers = new Map<string, number>();
    const keys = new Int32Array(mesh.points.length).fill(-1);
    const key = (i: number) => {
      if (keys[i]! < 0) {
        const text = mesh.points[i]!.map((c) => Math.round(c * 1e4)).join(",");
        let n = numbers.get(text);
        if (n === undefined) numbers.set(text, (n = numbers.size));
        keys[i] = n;
      }
      return keys[i]!;
    };
    const edges = new Map<number, { a: number; b: number; normals: [number, number, number][] }>();
    const corners = (f: Face) => (f.holes ?? []).reduce((s, h) => s + h.length, f.ring.length);
    for (let f0 = 0; f0 < mesh.faces.length;) {
      // As many faces as the bound holds, and at least one.
      let f1 = f0;
      let held = 0;
      const cap = most("edges");
      while (f1 < mesh.faces.length && (f1 === f0 || held + corners(mesh.faces[f1]!) <= cap))
        held += corners(mesh.faces[f1++]!);
      yield { kind: "edges", units: held };
      for (; f0 < f1; f0++) {
        const face = mesh.faces[f0]!;
        const n = faceNormal(mesh.points, face.ring);
        for (const ring of [face.ring, ...(face.holes ?? [])])
          for (let i = 0; i < ring.length; i++) {
            const a = ring[i]!;
            const b = ring[(i + 1) % ring.length]!;
            const [ka, kb] = [key(a), key(b)];
            if (ka === kb) continue;
            // Below 2^26 points a side, the pair's number is exact.
            const id = ka < kb ? ka * 0x4000000 + kb : kb * 0x4000000 + ka;
            const e = edges.get(id);
            if (e) e.normals.push(n);
            else edges.set(id, { a, b, normals: [n] });
          }
      }
    }
    const t = TONES[tone];
    const mix = tone === "hole" ? 0.95 : 0.35;
    const hole = tone === "hole";
    // Each edge weighs one unit to judge, and a drawn one a unit a stamp; a long line is split
    // between pieces at a stamp.
    let runs: { a: Screen; b: Screen; from: number; to: number; steps: number }[] = [];
    let stamps = 0;
    let cap = most("lines");
    const flush = () => {
      for (const r of runs) stampLine(r.a, r.b, r.from, r.to, r.steps, t.line, mix, hole, slack, depth, color, covered);
      runs = [];
      stamps = 0;
      cap = most("lines");
    };
    for (const e of edges.values()) {
      if (stamps + 1 > cap) {
        yield { kind: "lines", units: stamps };
        flush();
      }
      stamps++;
      const facing = e.normals.map((n) => n[0] * DIR[0] + n[1] * DIR[1] + n[2] * DIR[2] > 0.02);
      let draw = false;
      if (e.normals.length === 1) draw = facing[0]!;
      else if (facing.some(Boolean)) {
        const [n1, n2] = e.normals as [[number, number, number], [number, number, number]];
        draw = !facing.every(Boolean) || n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2] < 0.866;
      }
      if (!draw) continue;
      const [pa, pb] = [pts[e.a]!, pts[e.b]!];
      const steps = Math.max(1, Math.ceil(Math.hypot(pb[0] - pa[0], pb[1] - pa[1]) * 2));
      for (let s = 0; s <= steps;) {
        const fit = Math.min(cap - stamps, steps - s + 1);
        if (fit < 1) {
          yield { kind: "lines", units: stamps };
          flush();
          continue;
        }
        runs.push({ a: pa, b: pb, from: s, to: s + fit - 1, steps });
        stamps += fit;
        s += fit;
      }
    }
    if (stamps) {
      yield { kind: "lines", units: stamps };
      flush();
    }
  }
  const data = new Uint8ClampedArray(PICTURE_WIDTH * PICTURE_HEIGHT * 4);
  for (let y = 0; y < PICTURE_HEIGHT;) {
    const to = Math.min(PICTURE_HEIGHT, y + most("downsample"));
    yield { kind: "downsample", units: to - y };
    downsample(color, covered, y, to, data);
    y = to;
  }
  return release(buffers, { width: PICTURE_WIDTH, height: PICTURE_HEIGHT, data });
}

function release(buffers: Buffers, picture: Picture): Picture {
  spare = buffers;
  return picture;
}

/** The whole picture at once. */
export function renderPicture(scene: readonly FeatureMesh[]): Picture {
  return runToEnd(pictureSteps(scene));
}

function triangleSpan(a: Screen, b: Screen, c: Screen): Span | null {
  const area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  if (Math.abs(area) < 1e-12) return null;
  const x0 = Math.max(0, Math.floor(Math.min(a[0], b[0], c[0])));
  const x1 = Math.min(W - 1, Math.ceil(Math.max(a[0], b[0], c[0])));
  const y0 = Math.max(0, Math.floor(Math.min(a[1], b[1], c[1])));
  const y1 = Math.min(H - 1, Math.ceil(Math.max(a[1], b[1], c[1])));
  if (x1 < x0 || y1 < y0) return null;
  return { a, b, c, area, x0, x1, y0, y1 };
}

function fillRows(
  { a, b, c, area, x0, x1 }: Span,
  shade: [number, number, number],
  from: number,
  to: number,
  depth: Float64Array,
  color: Float64Array,
  covered: Uint8Array,
) {
  for (let y = from; y <= to; y++)
    for (let x = x0; x <= x1; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      const w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
      const w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
      const w2 = 1 - w0 - w1;
      if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
      const d = w0 * a[2] + w1 * b[2] + w2 * c[2];
      const at = y * W + x;
      if (d <= depth[at]!) continue;
      depth[at] = d;
      covered[at] = 1;
      color[at * 3] = shade[0];
      color[at * 3 + 1] = shade[1];
      color[at * 3 + 2] = shade[2];
    }
}

/** Stamps `from` to `to` (inclusive) of the line's `steps` + 1 half-pixel stamps. */
function stampLine(
  a: Screen,
  b: Screen,
  from: number,
  to: number,
  steps: number,
  line: RGB,
  mix: number,
  dashed: boolean,
  slack: number,
  depth: Float64Array,
  color: Float64Array,
  covered: Uint8Array,
) {
  const length = Math.hypot(b[0] - a[0], b[1] - a[1]);
  for (let s = from; s <= to; s++) {
    const along = (s / steps) * length;
    if (dashed && along % 30 >= 18) continue;
    const t = s / steps;
    const cx = Math.floor(a[0] + (b[0] - a[0]) * t);
    const cy = Math.floor(a[1] + (b[1] - a[1]) * t);
    const d = a[2] + (b[2] - a[2]) * t;
    for (let dy = -1; dy <= 1; dy++)
      for (let dx = -1; dx <= 1; dx++) {
        const x = cx + dx;
        const y = cy + dy;
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        const at = y * W + x;
        if (covered[at] && d < depth[at]! - slack) continue;
        if (!covered[at]) {
          covered[at] = 1;
          color[at * 3] = line[0];
          color[at * 3 + 1] = line[1];
          color[at * 3 + 2] = line[2];
          continue;
        }
        for (let k = 0; k < 3; k++) color[at * 3 + k] = color[at * 3 + k]! + (line[k]! - color[at * 3 + k]!) * mix;
      }
  }
}

/** Output rows `from` to `to` (exclusive) into `into`, or into a new picture's data. */
function downsample(
  color: Float64Array,
  covered: Uint8Array,
  from: number,
  to: number,
  into: Uint8ClampedArray<ArrayBuffer> | null,
): Picture {
  const data = into ?? new Uint8ClampedArray(PICTURE_WIDTH * PICTURE_HEIGHT * 4);
  for (let y = from; y < to; y++)
    for (let x = 0; x < PICTURE_WIDTH; x++) {
      let n = 0;
      let r = 0;
      let g = 0;
      let b = 0;
      for (let dy = 0; dy < FINE; dy++)
        for (let dx = 0; dx < FINE; dx++) {
          const at = (y * FINE + dy) * W + x * FINE + dx;
          if (!covered[at]) continue;
          n++;
          r += color[at * 3]!;
          g += color[at * 3 + 1]!;
          b += color[at * 3 + 2]!;
        }
      const o = (y * PICTURE_WIDTH + x) * 4;
      if (n) {
        data[o] = Math.round(r / n);
        data[o + 1] = Math.round(g / n);
        data[o + 2] = Math.round(b / n);
      }
      data[o + 3] = Math.round((255 * n) / (FINE * FINE));
    }
  return { width: PICTURE_WIDTH, height: PICTURE_HEIGHT, data };
}
