// The workplane's grid in the scene: a square of fine and strong lines over a faint fill, with
// short x and y axis lines at its origin, sized from the bed. It lies in the workplane's own plane,
// so every frame it is lifted a fraction of a pixel toward the camera: on the face it was set
// on, it would otherwise flicker in and out of that face's depth.
import {
  Color,
  DoubleSide,
  Group,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  PlaneGeometry,
  Vector2,
  Vector3,
  type Object3D,
} from "three";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { LineSegments2 } from "three/examples/jsm/lines/LineSegments2.js";
import { LineSegmentsGeometry } from "three/examples/jsm/lines/LineSegmentsGeometry.js";
import type { Vec3 } from "./camera";
import { isDefaultFrame, type Frame } from "../../model/frame";

export const WORKPLANE_GRID = {
  colour: "#3A76E0",
  fine: { step: 10, opacity: 0.22 },
  strong: { step: 50, opacity: 0.5 },
  fill: 0.07,
  axis: { length: 24, x: "#E0503C", y: "#2FA25B", opacity: 0.95 },
  /** Screen pixels toward the camera. */
  lift: 0.75,
} as const;

/** Half the grid's side in mm: 0.35 of the bed's longer floor side, up to the next 10 mm, at least 40. */
export function gridHalfSize(bed: readonly number[]): number {
  return Math.max(40, Math.ceil((0.35 * Math.max(bed[0]!, bed[1]!)) / 10) * 10);
}

/** A line in the plane's own coordinates (u along its x, v along its y). */
export interface PlaneLine {
  from: [number, number];
  to: [number, number];
  colour: string;
  opacity: number;
}

/**
 * The grid's lines for a half-size: every 10 mm across the square both ways, those on a 50 mm
 * step stronger, then the two axis lines from the origin.
 */
export function gridLines(half: number): PlaneLine[] {
  const g = WORKPLANE_GRID;
  const out: PlaneLine[] = [];
  const n = Math.floor(half / g.fine.step);
  for (let i = -n; i <= n; i++) {
    const at = i * g.fine.step;
    const opacity = at % g.strong.step === 0 ? g.strong.opacity : g.fine.opacity;
    out.push({ from: [at, -half], to: [at, half], colour: g.colour, opacity });
    out.push({ from: [-half, at], to: [half, at], colour: g.colour, opacity });
  }
  out.push({ from: [0, 0], to: [g.axis.length, 0], colour: g.axis.x, opacity: g.axis.opacity });
  out.push({ from: [0, 0], to: [0, g.axis.length], colour: g.axis.y, opacity: g.axis.opacity });
  return out;
}

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

/**
 * How far (mm, signed along the plane's normal) the grid moves toward the camera: `pixels` at
 * the grid's origin, on the side of the plane the camera is on.
 */
export function liftAlongNormal(
  frame: Pick<Frame, "origin" | "z">,
  camera: { position: Vec3; direction: Vec3; orthographic: boolean },
  mmPerPixel: number,
  pixels: number = WORKPLANE_GRID.lift,
): number {
  const toCamera: Vec3 = camera.orthographic
    ? [-camera.direction[0], -camera.direction[1], -camera.direction[2]]
    : [
        camera.position[0] - frame.origin[0],
        camera.position[1] - frame.origin[1],
        camera.position[2] - frame.origin[2],
      ];
  return (dot(toCamera, frame.z) < 0 ? -1 : 1) * pixels * mmPerPixel;
}

/** The grid as scene objects; shown only while a workplane other than the default is set. */
export class WorkplaneGrid {
  readonly group = new Group();
  private frame: Frame | null = null;
  private half = 0;
  private readonly resolution = new Vector2(1, 1);
  private pixelRatio = 1;
  private readonly lineMaterials: LineMaterial[] = [];

  constructor() {
    this.group.matrixAutoUpdate = false;
    this.group.visible = false;
  }

  /** Sets the plane (null or the default frame: no grid) and the bed it is sized from. */
  set(frame: Frame | null, bed: readonly number[]) {
    this.frame = frame && !isDefaultFrame(frame) ? frame : null;
    const half = gridHalfSize(bed);
    if (half !== this.half) {
      this.half = half;
      this.rebuild();
    }
    this.group.visible = this.frame !== null;
  }

  get shown(): boolean {
    return this.frame !== null;
  }

  resize(width: number, height: number, pixelRatio: number) {
    this.resolution.set(width, height);
    this.pixelRatio = pixelRatio;
    for (const m of this.lineMaterials) {
      m.resolution.copy(this.resolution);
      m.linewidth = (m.userData.width as number) * pixelRatio;
    }
  }

  /** Places the grid in its plane, lifted toward the camera. */
  place(camera: { position: Vec3; direction: Vec3; orthographic: boolean }, scaleAt: (p: Vec3) => number) {
    const f = this.frame;
    if (!f) return;
    const lift = liftAlongNormal(f, camera, scaleAt(f.origin));
    const m = new Matrix4().makeBasis(new Vector3(...f.x), new Vector3(...f.y), new Vector3(...f.z));
    m.setPosition(f.origin[0] + f.z[0] * lift, f.origin[1] + f.z[1] * lift, f.origin[2] + f.z[2] * lift);
    this.group.matrix.copy(m);
    this.group.matrixWorldNeedsUpdate = true;
  }

  private rebuild() {
    this.clear();
    const g = WORKPLANE_GRID;
    const fill = new Mesh(
      new PlaneGeometry(2 * this.half, 2 * this.half),
      new MeshBasicMaterial({
        color: new Color(g.colour),
        transparent: true,
        opacity: g.fill,
        depthWrite: false,
        side: DoubleSide,
        toneMapped: false,
      }),
    );
    fill.renderOrder = 20;
    this.group.add(fill);
    const batches = new Map<string, PlaneLine[]>();
    for (const l of gridLines(this.half)) {
      const key = `${l.colour}|${l.opacity}`;
      batches.set(key, [...(batches.get(key) ?? []), l]);
    }
    for (const [key, lines] of batches) {
      const [colour, opacity] = key.split("|");
      const axis = colour !== g.colour;
      const geometry = new LineSegmentsGeometry().setPositions(
        lines.flatMap((l) => [l.from[0], l.from[1], 0, l.to[0], l.to[1], 0]),
      );
      const width = axis ? 2 : 1;
      const material = new LineMaterial({
        color: new Color(colour).getHex(),
        transparent: true,
        opacity: Number(opacity),
        depthWrite: false,
        worldUnits: false,
        toneMapped: false,
        linewidth: width * this.pixelRatio,
      });
      material.userData.width = width;
      material.resolution.copy(this.resolution);
      this.lineMaterials.push(material);
      const segments = new LineSegments2(geometry, material);
      segments.renderOrder = axis ? 22 : 21;
      this.group.add(segments);
    }
  }

  private clear() {
    for (const child of [...this.group.children] as Object3D[]) {
      this.group.remove(child);
      const mesh = child as Mesh;
      mesh.geometry?.dispose();
      (mesh.material as MeshBasicMaterial | undefined)?.dispose();
    }
    this.lineMaterials.length = 0;
  }

  dispose() {
    this.clear();
  }
}
