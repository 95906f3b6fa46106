// Ghosts (features that do not print as solid, shown by the editing tools) and the marks layer
// on which tools draw lines, dots and filled areas.
import {
  Box3,
  BufferAttribute,
  BufferGeometry,
  CircleGeometry,
  Color,
  DoubleSide,
  FrontSide,
  GreaterDepth,
  Group,
  LessEqualDepth,
  type Material,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  ShaderMaterial,
  Vector2,
  Vector3,
  type Plane,
} from "three";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { LineSegments2 } from "three/examples/jsm/lines/LineSegments2.js";
import { LineSegmentsGeometry } from "three/examples/jsm/lines/LineSegmentsGeometry.js";
import type { PreparedModel } from "../../model/types";
import { GHOST_STYLES, ghostColour, type GhostStyle } from "./palette";

function ghostMaterial(colour: string, opacity: number, stripes: boolean, behind: boolean, hatch: number) {
  return new ShaderMaterial({
    uniforms: {
      colour: { value: new Color(colour) },
      opacity: { value: opacity },
      stripes: { value: stripes ? 1 : 0 },
      period: { value: hatch },
    },
    vertexShader: /* glsl */ `#include <clipping_planes_pars_vertex>
      varying vec3 vNormal; varying vec3 vView;
      void main() { vec4 mvPosition = modelViewMatrix * vec4(position, 1.0); vNormal = normalize(normalMatrix * normal);
        vView = normalize(-mvPosition.xyz); gl_Position = projectionMatrix * mvPosition;
        #include <clipping_planes_vertex>
      }`,
    fragmentShader: /* glsl */ `#include <clipping_planes_pars_fragment>
      uniform vec3 colour; uniform float opacity; uniform float stripes; uniform float period;
      varying vec3 vNormal; varying vec3 vView;
      void main() {
        #include <clipping_planes_fragment>
        float f = abs(dot(normalize(vNormal), normalize(vView)));
        vec3 c = colour * (0.6 + 0.4 * f);
        float a = min(0.95, opacity * (1.0 + 0.7 * (1.0 - f)));
        if (stripes > 0.5) {
          bool dark = fract((gl_FragCoord.x + gl_FragCoord.y) / period) < 0.45;
          a = min(0.95, a * (dark ? 1.25 : 0.55));
          c *= dark ? 0.82 : 1.0;
        }
        gl_FragColor = vec4(c, a);
      }`,
    transparent: true,
    depthWrite: false,
    depthFunc: behind ? GreaterDepth : LessEqualDepth,
    side: DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: -1,
    polygonOffsetUnits: -2,
    clipping: true,
  });
}

export class Ghosts {
  readonly group = new Group();
  private entries = new Map<string, Group>();
  hatch = 10;
  clipping: Plane[] = [];

  show(key: string, prepared: PreparedModel, style: GhostStyle) {
    this.remove(key);
    const spec = GHOST_STYLES[style];
    const colour = ghostColour(style, prepared.model.palette[0]?.color ?? null);
    const group = new Group();
    group.matrixAutoUpdate = false;
    for (const part of prepared.parts) {
      const geometry = new BufferGeometry();
      geometry.setAttribute("position", new BufferAttribute(part.positions, 3));
      geometry.setAttribute("normal", new BufferAttribute(part.normals, 3));
      geometry.setIndex(new BufferAttribute(part.index, 1));
      for (const [behind, opacity, order] of [
        [true, spec.behind, 10],
        [false, spec.front, 11],
      ] as const) {
        const m = ghostMaterial(colour, opacity, spec.stripes, behind, this.hatch);
        m.clippingPlanes = this.clipping;
        const mesh = new Mesh(geometry, m);
        mesh.renderOrder = order;
        group.add(mesh);
      }
    }
    this.entries.set(key, group);
    this.group.add(group);
  }

  move(key: string, matrix: Matrix4 | number[]) {
    const g = this.entries.get(key);
    if (!g) return;
    g.matrix.copy(matrix instanceof Matrix4 ? matrix : new Matrix4().fromArray(matrix));
    g.matrixWorldNeedsUpdate = true;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  /** The world box of a key's ghost where it is drawn, or null without one. */
  box(key: string): Box3 | null {
    const g = this.entries.get(key);
    return g ? new Box3().setFromObject(g) : null;
  }

  remove(key: string) {
    const g = this.entries.get(key);
    if (!g) return;
    this.group.remove(g);
    const geometries = new Set<BufferGeometry>();
    g.traverse((o) => {
      const m = o as Mesh;
      if (m.isMesh) {
        geometries.add(m.geometry);
        (m.material as ShaderMaterial).dispose();
      }
    });
    for (const geometry of geometries) geometry.dispose();
    this.entries.delete(key);
  }

  clear() {
    for (const key of this.keys()) this.remove(key);
  }
}

export type Point = [number, number, number];
export interface MarkLine {
  from: Point;
  to: Point;
  color?: string;
  width?: number;
  dashed?: boolean;
  opacity?: number;
}
export interface MarkDot {
  at: Point;
  color?: string;
  size?: number;
  ring?: boolean;
}
export interface MarkFill {
  points: Point[];
  triangles?: number[];
  color?: string;
  opacity?: number;
}
export interface MarkSet {
  lines?: MarkLine[];
  dots?: MarkDot[];
  fills?: MarkFill[];
}

/** Marks sets by key; a set with nothing in it removes its key. */
export function mergeMarks(sets: Map<string, MarkSet>, key: string, set: MarkSet | null): Map<string, MarkSet> {
  const next = new Map(sets);
  if (!set || (!set.lines?.length && !set.dots?.length && !set.fills?.length)) next.delete(key);
  else next.set(key, set);
  return next;
}

/**
 * The marks layer: fills, then wide-line batches (one per colour, width, dash and opacity),
 * then screen-facing dots; never depth-tested or tone-mapped.
 */
export class Marks {
  readonly group = new Group();
  private sets = new Map<string, MarkSet>();
  ink = "#1f3532";
  private resolution = new Vector2(1, 1);
  private pixelRatio = 1;

  get visible() {
    return this.sets.size > 0;
  }

  // Tools set their marks on every pointer move, several times a frame, and the view may not
  // draw in between (paused, or its frame not yet due): the layer's objects are made again only
  // when it is placed for drawing.
  private stale = false;

  /** Answers whether the marks changed: a tool that lays the same marks again asks for no frame. */
  set(key: string, set: MarkSet | null): boolean {
    const next = mergeMarks(this.sets, key, set);
    const before = this.sets.get(key);
    const after = next.get(key);
    if (before === after || (before && after && JSON.stringify(before) === JSON.stringify(after))) return false;
    this.sets = next;
    this.stale = true;
    return true;
  }

  /**
   * Where the marks are drawn: the world box of their points, and how many device pixels they
   * spread beyond it (half the widest line, the largest dot's radius, and one for rounding).
   */
  reach(): { box: Box3; pixels: number } {
    const box = new Box3();
    const at = new Vector3();
    let pixels = 0;
    for (const set of this.sets.values()) {
      for (const line of set.lines ?? []) {
        box.expandByPoint(at.set(...line.from)).expandByPoint(at.set(...line.to));
        pixels = Math.max(pixels, (line.width ?? 1.6) / 2);
      }
      for (const dot of set.dots ?? []) {
        box.expandByPoint(at.set(...dot.at));
        pixels = Math.max(pixels, (dot.size ?? 8) / 2);
      }
      for (const fill of set.fills ?? []) for (const p of fill.points) box.expandByPoint(at.set(...p));
    }
    return { box, pixels: box.isEmpty() ? 0 : pixels * this.pixelRatio + 1 };
  }

  resize(width: number, height: number, pixelRatio: number) {
    this.resolution.set(width, height);
    this.pixelRatio = pixelRatio;
    this.stale = true;
  }

  /** Makes the layer's objects for its current marks, then keeps dots `size` pixels across:
   * scaled by millimetres per pixel at their place. Called before each drawing of the layer. */
  place(scaleAt: (p: Point) => number, facing: { quaternion: import("three").Quaternion }) {
    if (this.stale) {
      this.stale = false;
      this.rebuild();
    }
    for (const child of this.group.children) {
      const at = child.userData.dotAt as Point | undefined;
      if (!at) continue;
      const s = scaleAt(at) * (child.userData.dotSize as number);
      child.scale.set(s, s, s);
      child.quaternion.copy(facing.quaternion);
    }
  }

  // Tools lay their marks again on every pointer move and selection change. A disposed material
  // takes its compiled shader with it when it was the last user, so the layer keeps its
  // materials for the next rebuild and only sets their colours and widths: rebuilding then
  // compiles nothing.
  private spare = new Map<string, Material[]>();
  private used = new Map<string, Material[]>();

  private material<M extends Material>(kind: string, make: () => M): M {
    const m = (this.spare.get(kind)?.pop() as M | undefined) ?? make();
    const list = this.used.get(kind) ?? [];
    list.push(m);
    this.used.set(kind, list);
    return m;
  }

  private basic(kind: "fill" | "dot", color: string, opacity: number) {
    const m = this.material(
      kind,
      () =>
        new MeshBasicMaterial({
          depthTest: false,
          depthWrite: false,
          transparent: true,
          side: kind === "fill" ? DoubleSide : FrontSide,
          toneMapped: false,
        }),
    );
    m.color.set(color);
    m.opacity = opacity;
    return m;
  }

  private rebuild() {
    for (const child of [...this.group.children]) {
      this.group.remove(child);
      (child as Mesh).geometry?.dispose();
    }
    for (const [kind, list] of this.used) this.spare.set(kind, [...(this.spare.get(kind) ?? []), ...list]);
    this.used = new Map();
    for (const set of this.sets.values()) {
      for (const fill of set.fills ?? []) {
        if (fill.points.length < 3) continue;
        const triangles = fill.triangles ?? fill.points.slice(2).flatMap((_, i) => [0, i + 1, i + 2]);
        const g = new BufferGeometry();
        g.setAttribute("position", new BufferAttribute(new Float32Array(fill.points.flat()), 3));
        g.setIndex(triangles);
        const mesh = new Mesh(g, this.basic("fill", fill.color ?? "#3a76e0", fill.opacity ?? 0.25));
        mesh.renderOrder = 1000;
        this.group.add(mesh);
      }
    }
    const batches = new Map<string, MarkLine[]>();
    for (const set of this.sets.values()) {
      for (const line of set.lines ?? []) {
        const key = `${line.color ?? this.ink}|${line.width ?? 1.6}|${!!line.dashed}|${line.opacity ?? 1}`;
        batches.set(key, [...(batches.get(key) ?? []), line]);
      }
    }
    for (const [key, lines] of batches) {
      const [color, width, dashed, opacity] = key.split("|");
      const geometry = new LineSegmentsGeometry().setPositions(lines.flatMap((l) => [...l.from, ...l.to]));
      const material = this.material(
        `line|${dashed}`,
        () =>
          new LineMaterial({
            dashed: dashed === "true",
            dashSize: 5,
            gapSize: 4,
            transparent: true,
            depthTest: false,
            depthWrite: false,
            worldUnits: false,
            toneMapped: false,
          }),
      );
      material.color.set(new Color(color).getHex());
      material.linewidth = Number(width) * this.pixelRatio;
      material.opacity = Number(opacity);
      material.resolution.copy(this.resolution);
      const segments = new LineSegments2(geometry, material);
      if (dashed === "true") segments.computeLineDistances();
      segments.renderOrder = 1001;
      this.group.add(segments);
    }
    for (const set of this.sets.values()) {
      for (const dot of set.dots ?? []) {
        const size = dot.size ?? 8;
        const disc = new Mesh(new CircleGeometry(0.5, 24), this.basic("dot", dot.color ?? this.ink, 1));
        disc.position.set(...dot.at);
        disc.userData = { dotAt: dot.at, dotSize: size };
        disc.renderOrder = 1002;
        this.group.add(disc);
        if (dot.ring) {
          const inner = new Mesh(new CircleGeometry(0.5, 24), this.basic("dot", "#ffffff", 1));
          inner.position.set(...dot.at);
          inner.userData = { dotAt: dot.at, dotSize: size - 4 };
          inner.renderOrder = 1003;
          this.group.add(inner);
        }
      }
    }
  }
}
