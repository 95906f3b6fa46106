// Quick shape meshes: approximate polyhedra of every shape kind, drawn without the geometry
// kernel for previews, placeholders, icons and the bounds of parts not built yet. Prisms,
// revolutions and sweeps use fixed segment counts; lettering is blocks, threads cylinders.
// The triangulation alone, from its own modules: the page's home screen reaches this file, and
// the 3D library as a whole loads with the workbench's view.
import { ShapeUtils } from "three/src/extras/ShapeUtils.js";
import { Vector2 } from "three/src/math/Vector2.js";
import { featureInstances, multiply, normalizedShape, threadPitch, type Matrix } from "./check";
import { scalarValue, type DimensionValues } from "./expression";
import type { Feature, Shape } from "./types";
import { runToEnd } from "./steps";

export type Point = [number, number, number];
type P2 = [number, number];

export interface Face {
  ring: number[];
  holes?: number[][];
}

export interface Polyhedron {
  points: Point[];
  faces: Face[];
}

export type Tone = "solid" | "accent" | "hole";

export interface FeatureMesh {
  mesh: Polyhedron;
  tone: Tone;
}

// ---------------------------------------------------------------------------------------------
// Faces, triangles and volume

function newell(points: readonly Point[], ring: readonly number[]): Point {
  const n: Point = [0, 0, 0];
  for (let i = 0; i < ring.length; i++) {
    const a = points[ring[i]!]!;
    const b = points[ring[(i + 1) % ring.length]!]!;
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return n;
}

/** A face as triangles of point indices, each turned to agree with the face's normal. */
export function faceTriangles(points: readonly Point[], face: Face): [number, number, number][] {
  const ring = face.ring;
  if (ring.length < 3) return [];
  const holes = face.holes ?? [];
  if (ring.length === 3 && !holes.length) return [[ring[0]!, ring[1]!, ring[2]!]];
  if (ring.length === 4 && !holes.length)
    return [
      [ring[0]!, ring[1]!, ring[2]!],
      [ring[0]!, ring[2]!, ring[3]!],
    ];
  const n = newell(points, ring);
  const drop =
    Math.abs(n[0]) >= Math.abs(n[1]) && Math.abs(n[0]) >= Math.abs(n[2]) ? 0 : Math.abs(n[1]) >= Math.abs(n[2]) ? 1 : 2;
  const [u, v] = drop === 0 ? [1, 2] : drop === 1 ? [2, 0] : [0, 1];
  const flat = (i: number) => new Vector2(points[i]![u]!, points[i]![v]!);
  const all = [...ring, ...holes.flat()];
  const tris = ShapeUtils.triangulateShape(
    ring.map(flat),
    holes.map((h) => h.map(flat)),
  );
  return tris.map(([a, b, c]) => {
    const t: [number, number, number] = [all[a]!, all[b]!, all[c]!];
    const tn = newell(points, t);
    return tn[0] * n[0] + tn[1] * n[1] + tn[2] * n[2] < 0 ? [t[0], t[2], t[1]] : t;
  });
}

export function triangles(p: Polyhedron): [number, number, number][] {
  return p.faces.flatMap((f) => faceTriangles(p.points, f));
}

export function signedVolume(p: Polyhedron): number {
  let v = 0;
  for (const [a, b, c] of triangles(p)) {
    const [x1, y1, z1] = p.points[a]!;
    const [x2, y2, z2] = p.points[b]!;
    const [x3, y3, z3] = p.points[c]!;
    v += (x1 * (y2 * z3 - y3 * z2) - x2 * (y1 * z3 - y3 * z1) + x3 * (y1 * z2 - y2 * z1)) / 6;
  }
  return v;
}

function reverseFace(f: Face): Face {
  return { ring: [...f.ring].reverse(), ...(f.holes ? { holes: f.holes.map((h) => [...h].reverse()) } : {}) };
}

/** A polyhedron that faces outwards: every face reversed when its volume is negative. */
export function finish(p: Polyhedron): Polyhedron {
  return signedVolume(p) < 0 ? { points: p.points, faces: p.faces.map(reverseFace) } : p;
}

// ---------------------------------------------------------------------------------------------
// Rings and building blocks

export function signedArea(ring: readonly P2[]): number {
  let a = 0;
  for (let i = 0; i < ring.length; i++) {
    const p = ring[i]!;
    const q = ring[(i + 1) % ring.length]!;
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

const ccw = (ring: P2[]) => (signedArea(ring) < 0 ? [...ring].reverse() : ring);
const cw = (ring: P2[]) => (signedArea(ring) > 0 ? [...ring].reverse() : ring);

export function circle(n: number, r: number, from = 0): P2[] {
  return Array.from({ length: n }, (_, i) => {
    const a = from + (2 * Math.PI * i) / n;
    return [r * Math.cos(a), r * Math.sin(a)] as P2;
  });
}

export function regularPolygon(n: number, r: number, startDegrees: number): P2[] {
  return circle(n, r, (startDegrees * Math.PI) / 180);
}

/** A straight prism of an outline with holes between z0 and z1. */
export function prism(outline: P2[], holes: P2[][], z0: number, z1: number): Polyhedron {
  const rings = [ccw(outline), ...holes.map(cw)];
  const points: Point[] = [];
  const bottom: number[][] = [];
  const top: number[][] = [];
  for (const ring of rings) {
    bottom.push(ring.map((p) => points.push([p[0], p[1], z0]) - 1));
    top.push(ring.map((p) => points.push([p[0], p[1], z1]) - 1));
  }
  const faces: Face[] = [
    { ring: top[0]!, holes: top.slice(1) },
    reverseFace({ ring: bottom[0]!, holes: bottom.slice(1) }),
  ];
  rings.forEach((ring, r) => {
    for (let i = 0; i < ring.length; i++) {
      const j = (i + 1) % ring.length;
      faces.push({ ring: [bottom[r]![i]!, bottom[r]![j]!, top[r]![j]!, top[r]![i]!] });
    }
  });
  return finish({ points, faces });
}

/** A solid of revolution of a [radius, z] profile about z. */
export function revolution(profile: readonly P2[], n = 32): Polyhedron {
  const points: Point[] = [];
  const rings: number[][] = profile.map(([r, z]) => {
    if (r < 1e-9) return [points.push([0, 0, z]) - 1];
    return Array.from({ length: n }, (_, i) => {
      const a = (2 * Math.PI * i) / n;
      return points.push([r * Math.cos(a), r * Math.sin(a), z]) - 1;
    });
  });
  const faces: Face[] = [];
  for (let k = 0; k < rings.length; k++) {
    const a = rings[k]!;
    const b = rings[(k + 1) % rings.length]!;
    for (let i = 0; i < n; i++) {
      const j = (i + 1) % n;
      if (a.length === 1 && b.length === 1) continue;
      if (a.length === 1) faces.push({ ring: [a[0]!, b[j]!, b[i]!] });
      else if (b.length === 1) faces.push({ ring: [a[i]!, a[j]!, b[0]!] });
      else faces.push({ ring: [a[i]!, a[j]!, b[j]!, b[i]!] });
    }
  }
  return finish({ points, faces });
}

/** Faces turned to point away from the centroid of the points. */
export function orientedHull(points: Point[], faces: number[][]): Polyhedron {
  const c = [0, 1, 2].map((k) => points.reduce((s, p) => s + p[k]!, 0) / points.length);
  const out = faces.map((ring) => {
    const n = newell(points, ring);
    const p = points[ring[0]!]!;
    const dot = n[0] * (p[0] - c[0]!) + n[1] * (p[1] - c[1]!) + n[2] * (p[2] - c[2]!);
    return { ring: dot < 0 ? [...ring].reverse() : ring };
  });
  return finish({ points, faces: out });
}

export function loft(rings: { z: number; outline: P2[] }[]): Polyhedron {
  const points: Point[] = [];
  const n = Math.max(...rings.map((r) => r.outline.length));
  // Rings of different lengths are resampled to the longest so side quads pair up.
  const idx = rings.map((r) => {
    const o = ccw(r.outline);
    return Array.from({ length: n }, (_, i) => {
      const p = o[Math.floor((i * o.length) / n)]!;
      return points.push([p[0], p[1], r.z]) - 1;
    });
  });
  const faces: Face[] = [reverseFace({ ring: idx[0]! }), { ring: idx[idx.length - 1]! }];
  for (let k = 0; k + 1 < idx.length; k++)
    for (let i = 0; i < n; i++) {
      const j = (i + 1) % n;
      faces.push({ ring: [idx[k]![i]!, idx[k]![j]!, idx[k + 1]![j]!, idx[k + 1]![i]!] });
    }
  return finish({ points, faces });
}

const sub = (a: readonly number[], b: readonly number[]): Point => [a[0]! - b[0]!, a[1]! - b[1]!, a[2]! - b[2]!];
const cross = (a: readonly number[], b: readonly number[]): Point => [
  a[1]! * b[2]! - a[2]! * b[1]!,
  a[2]! * b[0]! - a[0]! * b[2]!,
  a[0]! * b[1]! - a[1]! * b[0]!,
];
const norm = (a: readonly number[]): Point => {
  const l = Math.hypot(a[0]!, a[1]!, a[2]!) || 1;
  return [a[0]! / l, a[1]! / l, a[2]! / l];
};

export function sweep(sections: { center: Point; radius: number }[], n = 12): Polyhedron {
  const points: Point[] = [];
  let side: Point | null = null;
  const rings = sections.map((s, k) => {
    const prev = sections[Math.max(0, k - 1)]!.center;
    const next = sections[Math.min(sections.length - 1, k + 1)]!.center;
    const dir = norm(sub(next, prev));
    let up: Point = [0, 0, 1];
    if (Math.abs(dir[2]) > 0.95) up = [1, 0, 0];
    let u = norm(cross(side ?? cross(dir, up), dir));
    if (!side) u = norm(cross(dir, cross(up, dir)));
    const w = norm(cross(dir, u));
    side = w;
    return Array.from({ length: n }, (_, i) => {
      const a = (2 * Math.PI * i) / n;
      const [c, sn] = [Math.cos(a) * s.radius, Math.sin(a) * s.radius];
      return (
        points.push([
          s.center[0] + c * u[0] + sn * w[0],
          s.center[1] + c * u[1] + sn * w[1],
          s.center[2] + c * u[2] + sn * w[2],
        ]) - 1
      );
    });
  });
  const faces: Face[] = [{ ring: [...rings[0]!].reverse() }, { ring: rings[rings.length - 1]! }];
  for (let k = 0; k + 1 < rings.length; k++)
    for (let i = 0; i < n; i++) {
      const j = (i + 1) % n;
      faces.push({ ring: [rings[k]![i]!, rings[k]![j]!, rings[k + 1]![j]!, rings[k + 1]![i]!] });
    }
  return finish({ points, faces });
}

export function gearOutline(z: number, m: number): P2[] {
  const a = (2 * Math.PI) / z;
  const [root, pitch, tip] = [m * (z / 2 - 1.25), (m * z) / 2, m * (z / 2 + 1)];
  const out: P2[] = [];
  for (let t = 0; t < z; t++) {
    const c = t * a;
    const at = (r: number, d: number): P2 => [r * Math.cos(c + d), r * Math.sin(c + d)];
    out.push(
      at(root, -a / 2),
      at(root, -0.3 * a),
      at(pitch, -0.25 * a),
      at(tip, -0.13 * a),
      at(tip, 0.13 * a),
      at(pitch, 0.25 * a),
      at(root, 0.3 * a),
    );
  }
  return out;
}

function box(sx: number, sy: number, sz: number): Polyhedron {
  return prism(
    [
      [-sx / 2, -sy / 2],
      [sx / 2, -sy / 2],
      [sx / 2, sy / 2],
      [-sx / 2, sy / 2],
    ],
    [],
    -sz / 2,
    sz / 2,
  );
}

function merge(parts: Polyhedron[]): Polyhedron {
  const points: Point[] = [];
  const faces: Face[] = [];
  for (const p of parts) {
    const base = points.length;
    points.push(...p.points);
    for (const f of p.faces)
      faces.push({
        ring: f.ring.map((i) => i + base),
        ...(f.holes ? { holes: f.holes.map((h) => h.map((i) => i + base)) } : {}),
      });
  }
  return { points, faces };
}

function lettering(text: string, size: number, depth: number, align: string): Polyhedron {
  const chars = [...text];
  const width = 0.66 * size * chars.length - 0.12 * size;
  const start = align === "left" ? 0 : align === "right" ? -width : -width / 2;
  const blocks: Polyhedron[] = [];
  chars.forEach((c, i) => {
    if (!c.trim()) return;
    const x0 = start + 0.66 * size * i;
    const b = box(0.54 * size, 0.68 * size, depth);
    blocks.push({ points: b.points.map(([x, y, z]) => [x + x0 + 0.27 * size, y + 0.04 * size, z]), faces: b.faces });
  });
  return blocks.length ? merge(blocks) : box(size, size, depth);
}

function spring(radius: number, wire: number, pitch: number, turns: number, ground: boolean): Polyhedron {
  const height = (ground ? turns - 1 : turns) * pitch + wire;
  const steps = Math.max(2, Math.round(24 * turns));
  const rise = height - wire;
  const sections = Array.from({ length: steps + 1 }, (_, i) => {
    const t = i / steps;
    const a = 2 * Math.PI * turns * t;
    return {
      center: [radius * Math.cos(a), radius * Math.sin(a), -height / 2 + wire / 2 + rise * t] as Point,
      radius: wire / 2,
    };
  });
  return sweep(sections, 8);
}

// ---------------------------------------------------------------------------------------------
// Shapes

const num = (v: unknown, fallback = 0) => (typeof v === "number" ? v : fallback);
const vec = (v: unknown, n: number) => (Array.isArray(v) ? v.map((x) => num(x)) : new Array<number>(n).fill(0));

/** The mesh of a normalised shape, centred on its origin; null for groups, meshes and drawings. */
export function shapeMesh(shape: Shape, options: { icon?: boolean } = {}): Polyhedron | null {
  const s = shape as Record<string, unknown>;
  switch (shape.kind) {
    case "box": {
      const [x, y, z] = vec(s.size, 3) as [number, number, number];
      return box(x, y, z);
    }
    case "cylinder": {
      const r = num(s.radius);
      const h = num(s.height);
      return prism(circle(40, r), [], -h / 2, h / 2);
    }
    case "cone": {
      const h = num(s.height);
      return revolution(
        [
          [0, -h / 2],
          [num(s.r1), -h / 2],
          [num(s.r2), h / 2],
          [0, h / 2],
        ],
        40,
      );
    }
    case "sphere":
    case "ellipsoid": {
      const radii = shape.kind === "sphere" ? [num(s.radius), num(s.radius), num(s.radius)] : vec(s.radii, 3);
      const profile: P2[] = Array.from({ length: 13 }, (_, i) => {
        const a = -Math.PI / 2 + (Math.PI * i) / 12;
        return [Math.cos(a), Math.sin(a)];
      });
      const unit = revolution(profile, 24);
      return finish({
        points: unit.points.map(([x, y, z]) => [x * radii[0]!, y * radii[1]!, z * radii[2]!]),
        faces: unit.faces,
      });
    }
    case "torus": {
      const [R, r] = [num(s.major), num(s.minor)];
      const profile: P2[] = Array.from({ length: 12 }, (_, i) => {
        const a = (2 * Math.PI * i) / 12;
        return [R + r * Math.cos(a), r * Math.sin(a)];
      });
      return revolution(profile, 32);
    }
    case "capsule": {
      const from = vec(s.from, 3);
      const to = vec(s.to, 3);
      const r = num(s.radius);
      const d = sub(to, from);
      const len = Math.hypot(...d);
      const profile: P2[] = [];
      for (let i = 0; i <= 6; i++) {
        const a = -Math.PI / 2 + (Math.PI / 2) * (i / 6);
        profile.push([r * Math.cos(a), -len / 2 + r * Math.sin(a)]);
      }
      for (let i = 0; i <= 6; i++) {
        const a = (Math.PI / 2) * (i / 6);
        profile.push([r * Math.cos(a), len / 2 + r * Math.sin(a)]);
      }
      const local = revolution(profile, 24);
      // Turn the z axis onto the capsule's direction and move it between its ends.
      const z = len > 1e-9 ? norm(d) : ([0, 0, 1] as Point);
      const x = norm(Math.abs(z[2]) < 0.95 ? cross([0, 0, 1], z) : cross([1, 0, 0], z));
      const y = cross(z, x);
      const mid = [0, 1, 2].map((k) => (from[k]! + to[k]!) / 2);
      return finish({
        points: local.points.map(
          ([a, b, c]) => [0, 1, 2].map((k) => mid[k]! + a * x[k]! + b * y[k]! + c * z[k]!) as Point,
        ),
        faces: local.faces,
      });
    }
    case "extrude": {
      const h = num(s.height);
      return prism(s.outline as P2[], [], -h / 2, h / 2);
    }
    case "loft":
      return loft(s.rings as { z: number; outline: P2[] }[]);
    case "sweep":
      return sweep(s.sections as { center: Point; radius: number }[]);
    case "revolve":
      return revolution(s.profile as P2[], 40);
    case "wedge": {
      const [x, y, z] = vec(s.size, 3).map((v) => v / 2) as [number, number, number];
      const pts: Point[] = [
        [-x, -y, -z],
        [x, -y, -z],
        [x, y, -z],
        [-x, y, -z],
        [-x, -y, z],
        [-x, y, z],
      ];
      return orientedHull(pts, [
        [0, 1, 2, 3],
        [0, 4, 5, 3],
        [0, 1, 4],
        [3, 2, 5],
        [1, 2, 5, 4],
      ]);
    }
    case "roof": {
      const [x, y, z] = vec(s.size, 3).map((v) => v / 2) as [number, number, number];
      const pts: Point[] = [
        [-x, -y, -z],
        [x, -y, -z],
        [x, y, -z],
        [-x, y, -z],
        [-x, 0, z],
        [x, 0, z],
      ];
      return orientedHull(pts, [
        [0, 1, 2, 3],
        [0, 1, 5, 4],
        [3, 2, 5, 4],
        [0, 3, 4],
        [1, 2, 5],
      ]);
    }
    case "roundroof": {
      const [x, y, z] = vec(s.size, 3) as [number, number, number];
      const half: P2[] = Array.from({ length: 25 }, (_, i) => {
        const a = Math.PI * (i / 24);
        return [(y / 2) * Math.cos(a), -z / 2 + z * Math.sin(a)];
      });
      const p = prism(half, [], -x / 2, x / 2);
      return finish({ points: p.points.map(([a, b, c]) => [c, a, b]), faces: p.faces });
    }
    case "halfsphere": {
      const r = num(s.radius);
      const profile: P2[] = [[0, -r / 2]];
      for (let i = 0; i <= 8; i++) {
        const a = (Math.PI / 2) * (i / 8);
        profile.push([r * Math.cos(a), -r / 2 + r * Math.sin(a)]);
      }
      return revolution(profile, 32);
    }
    case "polygon": {
      const n = num(s.sides, 3);
      const h = num(s.height);
      return prism(regularPolygon(n, num(s.radius), -90 + 180 / n), [], -h / 2, h / 2);
    }
    case "star": {
      const n = num(s.points, 5);
      const h = num(s.height);
      const ring: P2[] = Array.from({ length: 2 * n }, (_, i) => {
        const r = i % 2 ? num(s.inner) : num(s.outer);
        const a = Math.PI / 2 + (Math.PI * i) / n;
        return [r * Math.cos(a), r * Math.sin(a)];
      });
      return prism(ring, [], -h / 2, h / 2);
    }
    case "tube": {
      const r = num(s.radius);
      const h = num(s.height);
      return prism(circle(40, r), [circle(40, r - num(s.wall))], -h / 2, h / 2);
    }
    case "pyramid": {
      const h = num(s.height);
      const base: P2[] = s.base
        ? (() => {
            const [bx, by] = vec(s.base, 2).map((v) => v / 2) as [number, number];
            return [
              [-bx, -by],
              [bx, -by],
              [bx, by],
              [-bx, by],
            ] as P2[];
          })()
        : regularPolygon(num(s.sides, 4), num(s.radius), -90 + 180 / num(s.sides, 4));
      const pts: Point[] = [...base.map(([a, b]) => [a, b, -h / 2] as Point), [0, 0, h / 2]];
      const apex = base.length;
      const faces = [base.map((_, i) => i), ...base.map((_, i) => [i, (i + 1) % base.length, apex])];
      return orientedHull(pts, faces);
    }
    case "paraboloid": {
      const [R, h] = [num(s.radius), num(s.height)];
      const profile: P2[] = [[0, -h / 2]];
      for (let i = 0; i <= 12; i++) {
        const r = R * (1 - i / 12);
        profile.push([r, -h / 2 + h * (1 - (r / R) ** 2)]);
      }
      return revolution(profile, 32);
    }
    case "gear": {
      const t = num(s.thickness);
      const bore = num(s.bore);
      return prism(
        gearOutline(num(s.teeth, 12), num(s.module, 1)),
        bore > 0 ? [circle(24, bore / 2)] : [],
        -t / 2,
        t / 2,
      );
    }
    case "thread": {
      const internal = s.internal === true;
      const d = num(s.diameter) + (internal ? 0.3 : 0);
      const length = num(s.length) + (internal ? 1 : 0);
      let pitch =
        typeof s.pitch === "number"
          ? s.pitch
          : threadPitch(num(s.diameter), s.profile === "trapezoid" ? "trapezoid" : "iso");
      if (!options.icon) return prism(circle(32, d / 2), [], -length / 2, length / 2);
      pitch = Math.max(pitch, length / 7);
      const rings = Math.min(160, Math.max(2, Math.round(length / (pitch / 4)) + 1));
      const points: Point[] = [];
      const idx: number[][] = [];
      for (let k = 0; k < rings; k++) {
        const z = -length / 2 + (length * k) / (rings - 1);
        const fade = Math.min(1, k / 2, (rings - 1 - k) / 2);
        idx.push(
          Array.from({ length: 24 }, (_, i) => {
            const a = (2 * Math.PI * i) / 24;
            const phase = z / pitch - a / (2 * Math.PI);
            const w = 1 - Math.abs(2 * (phase - Math.floor(phase)) - 1);
            const r = d / 2 - 0.54 * pitch * (1 - fade * (1 - w));
            return points.push([r * Math.cos(a), r * Math.sin(a), z]) - 1;
          }),
        );
      }
      const faces: Face[] = [{ ring: [...idx[0]!].reverse() }, { ring: idx[rings - 1]! }];
      for (let k = 0; k + 1 < rings; k++)
        for (let i = 0; i < 24; i++) {
          const j = (i + 1) % 24;
          faces.push({ ring: [idx[k]![i]!, idx[k]![j]!, idx[k + 1]![j]!, idx[k + 1]![i]!] });
        }
      return finish({ points, faces });
    }
    case "spring":
      return spring(num(s.radius), num(s.wire), num(s.pitch), num(s.turns, 1), s.ends !== "open");
    case "text":
      return lettering(String(s.text ?? ""), num(s.size), num(s.depth), String(s.align ?? "center"));
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Features

function transformed(p: Polyhedron, m: Matrix): Polyhedron {
  const points = p.points.map(
    ([x, y, z]) => [0, 1, 2].map((r) => m[r * 4]! * x + m[r * 4 + 1]! * y + m[r * 4 + 2]! * z + m[r * 4 + 3]!) as Point,
  );
  const det =
    m[0]! * (m[5]! * m[10]! - m[6]! * m[9]!) -
    m[1]! * (m[4]! * m[10]! - m[6]! * m[8]!) +
    m[2]! * (m[4]! * m[9]! - m[5]! * m[8]!);
  return { points, faces: det < 0 ? p.faces.map(reverseFace) : p.faces };
}

const IDENTITY: Matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

/** The meshes of visible features, placed in model space, with their tones. */
export function featureMeshes(
  features: readonly Feature[],
  values: DimensionValues,
  defaultColor: string,
): FeatureMesh[] {
  return runToEnd(featureMeshSteps(features, values, defaultColor));
}

/** The same meshes, made one at a time: before making each shape's mesh it yields the shape's
 * kind, so that a caller can stop there and go on later. */
export function* featureMeshSteps(
  features: readonly Feature[],
  values: DimensionValues,
  defaultColor: string,
  matrix: Matrix = IDENTITY,
  tone: Tone | null = null,
  inGroup = false,
): Generator<string, FeatureMesh[]> {
  const out: FeatureMesh[] = [];
  for (const f of features) {
    if (f.hidden === true || f.op === "blend" || !f.shape) continue;
    if (inGroup && (f.op === "cut" || f.op === "intersect")) continue;
    const own: Tone =
      f.op === "paint" || (f.color !== undefined && f.color !== defaultColor)
        ? "accent"
        : (tone ?? (f.op === "cut" || f.op === "intersect" ? "hole" : "solid"));
    let instances: Matrix[];
    try {
      instances = featureInstances(f, values);
    } catch {
      continue;
    }
    for (const instance of instances) {
      const m = multiply(matrix, instance);
      if (f.shape.kind === "group") {
        out.push(...(yield* featureMeshSteps(f.shape.features ?? [], values, defaultColor, m, own, true)));
        continue;
      }
      yield f.shape.kind;
      let mesh: Polyhedron | null;
      try {
        mesh = shapeMesh(normalizedShape(f.shape, values));
      } catch {
        continue;
      }
      if (mesh) out.push({ mesh: transformed(mesh, m), tone: own });
    }
  }
  return out;
}

export function meshBounds(meshes: readonly FeatureMesh[]): { min: Point; max: Point } | null {
  const min: Point = [Infinity, Infinity, Infinity];
  const max: Point = [-Infinity, -Infinity, -Infinity];
  for (const { mesh } of meshes)
    for (const p of mesh.points)
      for (let k = 0; k < 3; k++) {
        min[k] = Math.min(min[k]!, p[k]!);
        max[k] = Math.max(max[k]!, p[k]!);
      }
  return Number.isFinite(min[0]) ? { min, max } : null;
}

export function meshBuffers(meshes: readonly FeatureMesh[]): { positions: Float32Array; indices: Uint32Array } {
  const positions: number[] = [];
  const indices: number[] = [];
  for (const { mesh } of meshes) {
    const base = positions.length / 3;
    for (const p of mesh.points) positions.push(...p);
    for (const t of triangles(mesh)) indices.push(t[0] + base, t[1] + base, t[2] + base);
  }
  return { positions: new Float32Array(positions), indices: new Uint32Array(indices) };
}

// ---------------------------------------------------------------------------------------------
// Local bounds

/** A shape's local bounds from its fields, or null when a needed value is missing or not positive. */
export function shapeBounds(shape: Shape, values: DimensionValues): { min: Point; max: Point } | null {
  const s = shape as Record<string, unknown>;
  const v = (key: string, list?: number): number | null => {
    const raw = list === undefined ? s[key] : Array.isArray(s[key]) ? (s[key] as unknown[])[list] : undefined;
    const x = scalarValue(raw, values);
    return x !== null && x > 0 ? x : null;
  };
  const sym = (x: number | null, y: number | null, z: number | null) =>
    x === null || y === null || z === null ? null : { min: [-x, -y, -z] as Point, max: [x, y, z] as Point };
  const ring = (pts: P2[], h: number | null) => {
    if (h === null || !pts.length) return null;
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    return {
      min: [Math.min(...xs), Math.min(...ys), -h / 2] as Point,
      max: [Math.max(...xs), Math.max(...ys), h / 2] as Point,
    };
  };
  const half = (x: number | null) => (x === null ? null : x / 2);
  switch (shape.kind) {
    case "box":
    case "wedge":
    case "roof":
    case "roundroof":
      return sym(half(v("size", 0)), half(v("size", 1)), half(v("size", 2)));
    case "ellipsoid":
      return sym(v("radii", 0), v("radii", 1), v("radii", 2));
    case "cylinder":
    case "tube":
    case "paraboloid":
      return sym(v("radius"), v("radius"), half(v("height")));
    case "cone": {
      const r1 = scalarValue(s.r1, values);
      const r2 = scalarValue(s.r2, values);
      const r = r1 === null || r2 === null ? null : Math.max(r1, r2);
      return sym(r !== null && r > 0 ? r : null, r !== null && r > 0 ? r : null, half(v("height")));
    }
    case "sphere":
      return sym(v("radius"), v("radius"), v("radius"));
    case "halfsphere":
      return sym(v("radius"), v("radius"), half(v("radius")));
    case "torus": {
      const [R, r] = [v("major"), v("minor")];
      return R === null || r === null ? null : sym(R + r, R + r, r);
    }
    case "capsule": {
      const r = v("radius");
      const from = [0, 1, 2].map((i) => scalarValue((s.from as unknown[] | undefined)?.[i], values));
      const to = [0, 1, 2].map((i) => scalarValue((s.to as unknown[] | undefined)?.[i], values));
      if (r === null || from.some((x) => x === null) || to.some((x) => x === null)) return null;
      return {
        min: [0, 1, 2].map((i) => Math.min(from[i]!, to[i]!) - r) as Point,
        max: [0, 1, 2].map((i) => Math.max(from[i]!, to[i]!) + r) as Point,
      };
    }
    case "polygon": {
      const n = Math.round(scalarValue(s.sides, values) ?? 0);
      const r = v("radius");
      if (n < 3 || r === null) return null;
      return ring(regularPolygon(n, r, -90 + 180 / n), v("height"));
    }
    case "star": {
      const n = Math.round(scalarValue(s.points, values) ?? 0);
      const [o, i] = [v("outer"), v("inner")];
      if (n < 3 || o === null || i === null) return null;
      return ring([...regularPolygon(n, o, 90), ...regularPolygon(n, i, 90 + 180 / n)], v("height"));
    }
    case "pyramid": {
      const h = v("height");
      if (s.base !== undefined) return sym(half(v("base", 0)), half(v("base", 1)), half(h));
      const n = Math.round(scalarValue(s.sides, values) ?? 0);
      const r = v("radius");
      return n < 3 || r === null ? null : ring(regularPolygon(n, r, -90 + 180 / n), h);
    }
    case "gear": {
      const [t, m, th] = [v("teeth"), v("module"), v("thickness")];
      return t === null || m === null ? null : sym((m * (t + 2)) / 2, (m * (t + 2)) / 2, half(th));
    }
    case "thread": {
      const internal = s.internal === true;
      const d = v("diameter");
      const length = v("length");
      const clearance = scalarValue(s.clearance, values) ?? (internal ? 0.3 : 0);
      if (d === null || length === null) return null;
      const r = d / 2 + clearance / 2;
      return sym(r, r, length / 2 + (internal ? 0.5 : 0));
    }
    case "spring": {
      const [r, wire, pitch, turns] = [v("radius"), v("wire"), v("pitch"), v("turns")];
      if (r === null || wire === null || pitch === null || turns === null) return null;
      const height = ((s.ends === "open" ? turns : turns - 1) * pitch + wire) / 2;
      return height > 0 ? sym(r + wire / 2, r + wire / 2, height) : null;
    }
    case "extrude": {
      let pts: P2[];
      try {
        pts = expandOutline(s.outline, values);
      } catch {
        return null;
      }
      return ring(pts, v("height"));
    }
    default:
      return null;
  }
}

function expandOutline(outline: unknown, values: DimensionValues): P2[] {
  const out: P2[] = [];
  for (const entry of Array.isArray(outline) ? outline : []) {
    if (Array.isArray(entry)) {
      const [x, y] = [scalarValue(entry[0], values), scalarValue(entry[1], values)];
      if (x === null || y === null) throw new Error("missing");
      out.push([x, y]);
    } else if (entry && typeof entry === "object" && "arc" in entry) {
      const arc = (entry as { arc: Record<string, unknown> }).arc;
      const c = (arc.center as unknown[] | undefined) ?? [];
      const [cx, cy, r, from, to] = [c[0], c[1], arc.radius, arc.from, arc.to].map((x) => scalarValue(x, values));
      if ([cx, cy, r, from, to].some((x) => x === null)) throw new Error("missing");
      const steps = Math.max(2, Math.ceil(Math.abs(to! - from!) / 5));
      for (let i = 0; i <= steps; i++) {
        const a = ((from! + ((to! - from!) * i) / steps) * Math.PI) / 180;
        out.push([cx! + r! * Math.cos(a), cy! + r! * Math.sin(a)]);
      }
    }
  }
  return out;
}
