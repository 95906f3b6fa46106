// Exploded colors in motion: the amount each part is pushed along its own offset, eased toward
// the view settings' amount, or set at once where a moving model would only get in the way.
import { Box3, Vector3, type Object3D } from "three";
import type { Vec3 } from "./camera";

const EXPLODE_MS = 450;

/** A shown part as the explode moves it: its drawn mesh, its stencil passes and its bounds. */
export interface ExplodedPart {
  part: { min: Vec3; max: Vec3 };
  mesh: Object3D;
  cut: { back: Object3D; front: Object3D };
}

export class ExplodeMotion {
  /** The amount the parts are drawn at now. */
  amount = 0;
  private from = 0;
  private to = 0;
  private start = -Infinity;

  /** Whether an animation is under way. */
  get moving(): boolean {
    return this.start > -Infinity;
  }

  /** Stops any animation and puts the amount at `amount`. */
  settle(amount: number) {
    this.amount = amount;
    this.from = amount;
    this.to = amount;
    this.start = -Infinity;
  }

  /**
   * Heads for `to`: animated, or at once under reduced motion or when `instant`. Answers true
   * when the amount jumped, so that the parts are placed again.
   */
  retarget(to: number, instant: boolean): boolean {
    if (to === (this.moving ? this.to : this.amount)) return false;
    const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (reduced || instant) {
      this.settle(to);
      return true;
    }
    this.from = this.amount;
    this.to = to;
    this.start = performance.now();
    return false;
  }

  /** Advances an animation (cubic ease); answers whether the amount moved. */
  advance(now: number): boolean {
    if (!this.moving) return false;
    const t = Math.min(1, Math.max(0, (now - this.start) / EXPLODE_MS));
    const k = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
    this.amount = this.from + (this.to - this.from) * k;
    if (t >= 1) {
      this.amount = this.to;
      this.start = -Infinity;
    }
    return true;
  }
}

/** Moves each part (and its stencil passes) to its offset × `amount`; answers the box of the parts where drawn. */
export function placeExploded(parts: readonly ExplodedPart[], offsets: readonly Vector3[], amount: number): Box3 {
  const box = new Box3();
  parts.forEach(({ part, mesh, cut }, i) => {
    const at = offsets[i].clone().multiplyScalar(amount);
    for (const m of [mesh, cut.back, cut.front]) m.position.copy(at);
    box.union(new Box3(new Vector3(...part.min).add(at), new Vector3(...part.max).add(at)));
  });
  return box;
}
