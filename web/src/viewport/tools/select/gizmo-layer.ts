// The gizmo in the stage's overlay scene: its layout is made again only when the camera, the
// view's size, the spec or the hot handle changed, and drawn through a marks layer of its own.
import { Marks } from "../../stage/overlays";
import type { Vec3 } from "../../stage/camera";
import {
  BOX_COLOUR,
  handleAt,
  handleKey,
  layoutGizmo,
  type Dial,
  type GizmoLayout,
  type GizmoSpec,
  type Handle,
} from "./gizmo";

export interface LayerView {
  project(p: Vec3): [number, number] | null;
  scaleAt(p: Vec3): number;
  toward(p: Vec3): Vec3;
}

export class GizmoLayer {
  readonly marks = new Marks();
  spec: GizmoSpec | null = null;
  active: Handle | null = null;
  dial: Dial | null = null;
  guides: { from: Vec3; to: Vec3 }[] = [];
  private hovered: Handle | null = null;
  private box = BOX_COLOUR;
  private ink = "#1F3532";
  private layout: GizmoLayout | null = null;
  private key = "";
  private view: LayerView | null = null;

  theme(box: string, ink: string) {
    this.box = box || BOX_COLOUR;
    this.ink = ink;
    this.key = "";
  }

  /** Answers whether the hovered handle changed. */
  hover(handle: Handle | null): boolean {
    const before = this.hovered ? handleKey(this.hovered) : null;
    const after = handle ? handleKey(handle) : null;
    this.hovered = handle;
    return before !== after;
  }

  lay(view: LayerView, cameraKey: string) {
    this.view = view;
    const hot = this.active ? handleKey(this.active) : this.hovered ? handleKey(this.hovered) : null;
    const key = `${cameraKey}|${JSON.stringify(this.spec)}|${hot}|${JSON.stringify(this.dial)}|${JSON.stringify(this.guides)}|${this.box}|${this.ink}`;
    if (key === this.key) return;
    this.key = key;
    if (!this.spec) {
      this.layout = null;
      this.marks.set("gizmo", null);
      return;
    }
    const toward = view.toward(this.spec.pivot);
    this.layout = layoutGizmo(
      this.spec,
      { project: view.project, scaleAt: view.scaleAt, toward },
      {
        box: this.box,
        ink: this.ink,
        hot,
        dial: this.dial,
        guides: this.guides,
      },
    );
    this.marks.set("gizmo", this.layout.marks);
  }

  handleAt(x: number, y: number): Handle | null {
    if (!this.layout || !this.view) return null;
    return handleAt(this.layout, this.view.project, x, y);
  }

  ringPixels(scaleAt: (p: Vec3) => number): number {
    if (!this.layout) return 0;
    return Math.max(0, ...this.layout.rings.map((r) => r.radius / scaleAt(r.center)));
  }

  ring(axis: number) {
    return this.layout?.rings.find((r) => r.axis === axis) ?? null;
  }

  handlePoints(): { key: string; at: [number, number]; world: Vec3 }[] {
    if (!this.layout || !this.view) return [];
    const out: { key: string; at: [number, number]; world: Vec3 }[] = [];
    for (const h of this.layout.handles) {
      const at = this.view.project(h.labelAt);
      if (at) out.push({ key: h.key, at, world: h.labelAt });
    }
    return out;
  }

  obstacles(): [number, number][] {
    if (!this.layout || !this.view) return [];
    const out: [number, number][] = [];
    for (const h of this.layout.handles)
      for (const p of h.points) {
        const at = this.view.project(p);
        if (at) out.push(at);
      }
    return out;
  }
}
