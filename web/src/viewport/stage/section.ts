// The Section and Layers cut: the plane in the shared clipping list, each part's stencil passes
// and the cap they fill, the cut's outline, and the caps' turn in the normals pass.
import {
  BufferAttribute,
  BufferGeometry,
  Group,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  Plane,
  PlaneGeometry,
  Quaternion,
  Vector3,
  type Camera,
  type Material,
  type Sphere,
  type WebGLRenderer,
} from "three";
import type { MeshBVH } from "three-mesh-bvh";
import { capNormalMaterial, stencilPasses } from "./look";
import { cutOutline } from "./picking";

/** A part's stencil passes over its own geometry and the cap they fill, shown while a plane is set. */
export interface PartCut {
  back: Mesh;
  front: Mesh;
  cap: Mesh<PlaneGeometry, Material>;
}

/** The shown model as the cut sees it. */
export interface CutModel {
  sphere: Sphere;
  parts: readonly { cut: PartCut; bvh: MeshBVH }[];
}

export class SectionCut {
  readonly group = new Group();
  /** The Section or Layers plane, also in the shared clipping list while set. */
  plane: Plane | null = null;
  private readonly stencil: { back: Material; front: Material };
  private readonly capNormal: Material;
  private outline: LineSegments<BufferGeometry, LineBasicMaterial> | null = null;

  /** `clipping` is the list every material that the plane cuts shares. */
  constructor(private readonly clipping: Plane[]) {
    this.stencil = stencilPasses(clipping);
    this.capNormal = capNormalMaterial();
  }

  /** The stencil passes and cap of the `index`th part, hidden until a plane is set. */
  add(geometry: BufferGeometry, index: number): PartCut {
    const back = new Mesh(geometry, this.stencil.back);
    const front = new Mesh(geometry, this.stencil.front);
    const cap = new Mesh(new PlaneGeometry(1, 1), this.stencil.front);
    back.renderOrder = 10 + 2 * index;
    front.renderOrder = 10 + 2 * index;
    cap.renderOrder = 11 + 2 * index;
    cap.onAfterRender = (renderer) => renderer.clearStencil();
    for (const m of [back, front, cap]) {
      m.raycast = () => {};
      m.visible = false;
      this.group.add(m);
    }
    return { back, front, cap };
  }

  remove(cut: PartCut) {
    this.group.remove(cut.back, cut.front, cut.cap);
    cut.cap.geometry.dispose();
  }

  /** Sets the plane (null for none) and places the model's caps; answers whether the plane changed. */
  set(cut: { normal: readonly number[]; constant: number } | null, model: CutModel | null): boolean {
    const before = this.key();
    const after = cut ? [...cut.normal, cut.constant].join() : "";
    this.clipping.length = 0;
    this.plane = cut ? new Plane(new Vector3(...cut.normal), cut.constant) : null;
    if (this.plane) this.clipping.push(this.plane);
    this.placeCaps(model);
    return before !== after;
  }

  /** The plane as text, empty without one: a cache key. */
  key(): string {
    return this.plane ? [...this.plane.normal.toArray(), this.plane.constant].join() : "";
  }

  /**
   * Each part's cap: a square of 2.2 × the model's radius in the plane, centred under the
   * model's sphere and facing away from the kept side, filled where that part's stencil passes
   * counted its solid.
   */
  private placeCaps(model: CutModel | null) {
    if (!model) return;
    const plane = this.plane;
    const side = 2.2 * Math.max(model.sphere.radius, 1);
    for (const { cut } of model.parts) {
      for (const m of [cut.back, cut.front, cut.cap]) m.visible = plane !== null;
      if (!plane) continue;
      const facing = plane.normal.clone().negate();
      cut.cap.position.copy(plane.projectPoint(model.sphere.center, new Vector3()));
      cut.cap.quaternion.copy(new Quaternion().setFromUnitVectors(new Vector3(0, 0, 1), facing));
      cut.cap.scale.set(side, side, 1);
    }
    this.trace(model);
  }

  /** The caps in the normals pass, so that they are inked and shaded like surfaces. */
  normals(r: WebGLRenderer, camera: Camera, model: CutModel) {
    const caps = model.parts.map((p) => p.cut.cap);
    const own = caps.map((c) => c.material);
    for (const c of caps) c.material = this.capNormal;
    if (this.outline) this.outline.visible = false;
    camera.layers.set(0);
    r.render(this.group, camera);
    caps.forEach((c, i) => (c.material = own[i]));
    if (this.outline) this.outline.visible = true;
  }

  /** The cut's outline in #0F2622, lifted off the cap toward the removed side so it stays in front; none without a model. */
  trace(model: CutModel | null) {
    if (this.outline) {
      this.group.remove(this.outline);
      this.outline.geometry.dispose();
      this.outline.material.dispose();
      this.outline = null;
    }
    if (!model || !this.plane) return;
    const plane = this.plane;
    const lift = plane.normal.clone().multiplyScalar(-Math.max(0.01, model.sphere.radius * 0.0004));
    const points: number[] = [];
    for (const { bvh } of model.parts) {
      const segment = cutOutline(bvh, plane);
      for (let i = 0; i < segment.length; i += 3) {
        points.push(segment[i] + lift.x, segment[i + 1] + lift.y, segment[i + 2] + lift.z);
      }
    }
    if (points.length === 0) return;
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(new Float32Array(points), 3));
    this.outline = new LineSegments(
      geometry,
      new LineBasicMaterial({ color: 0x0f2622, transparent: true, opacity: 0.85 }),
    );
    this.outline.renderOrder = 9;
    this.outline.raycast = () => {};
    this.group.add(this.outline);
  }

  dispose() {
    this.stencil.back.dispose();
    this.capNormal.dispose();
    this.stencil.front.dispose();
  }
}
