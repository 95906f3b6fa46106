// The stage's cameras and their controls: a perspective and an orthographic camera kept in
// step, orbit controls, named views, fit and include framing, animated moves, turning, zoom
// steps and the switch between projections. Model space is millimetres with +z up.
import { Box3, MOUSE, OrthographicCamera, PerspectiveCamera, Quaternion, Sphere, Vector3 } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { easeInOutCubic, fitDistance, includeSphere, viewRadius, VIEWS, type NamedView, type Vec3 } from "./camera";

export const FOV = 32;
const START_POSITION = new Vector3(110, -190, 120);
const START_TARGET = new Vector3(0, 0, 10);
const ANIMATION_MS = 280;
const TAN_HALF = Math.tan(((FOV / 2) * Math.PI) / 180);

export interface Pose {
  target: Vector3;
  direction: Vector3;
  distance: number;
  halfHeight: number;
  zoom: number;
}

export class CameraRig {
  readonly perspective = new PerspectiveCamera(FOV, 1, 0.1, 100000);
  readonly orthographic = new OrthographicCamera(-1, 1, 1, -1, -1000, 1000);
  camera: PerspectiveCamera | OrthographicCamera = this.perspective;
  readonly controls: OrbitControls;
  dragging = false;
  aspect = 1;
  private move: { from: Pose; to: Pose; start: number } | null = null;

  constructor(
    canvas: HTMLCanvasElement,
    private readonly changed: () => void,
  ) {
    for (const camera of [this.perspective, this.orthographic]) {
      camera.up.set(0, 0, 1);
      camera.position.copy(START_POSITION);
      camera.lookAt(START_TARGET);
      camera.layers.enableAll();
    }
    const c = new OrbitControls(this.camera, canvas);
    this.controls = c;
    c.target.copy(START_TARGET);
    c.enableDamping = false;
    c.zoomToCursor = true;
    c.maxDistance = 250000;
    c.minZoom = 0.005;
    c.maxZoom = 2000;
    c.mouseButtons = { LEFT: null, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE };
    c.listenToKeyEvents(canvas);
    c.addEventListener("change", () => this.touched());
    c.addEventListener("start", () => (this.dragging = true));
    c.addEventListener("end", () => {
      this.dragging = false;
      this.touched();
    });
    c.update();
  }

  get animating() {
    return this.move !== null;
  }

  isOrtho() {
    return (this.camera as OrthographicCamera).isOrthographicCamera === true;
  }

  pose(): Pose {
    const target = this.controls.target.clone();
    const offset = this.camera.position.clone().sub(target);
    const distance = offset.length();
    const halfHeight = (this.orthographic.top - this.orthographic.bottom) / 2;
    return { target, direction: offset.normalize(), distance, halfHeight, zoom: this.orthographic.zoom };
  }

  /** Looks at a sphere from a named view, "fit" (the current direction) or along a vector. */
  look(sphere: Sphere, view: NamedView | "fit" | Vec3, animate: boolean) {
    const direction =
      view === "fit"
        ? this.pose().direction
        : new Vector3(...(typeof view === "string" ? VIEWS[view] : view)).normalize();
    this.moveTo(sphere.center.clone(), direction, sphere.radius, animate);
  }

  /** "fit" or "include" framing of a box; answers whether the camera moved. */
  /** Whether every corner of a box shows inside ±0.9 of the view, between near and far. */
  inView(b: Box3): boolean {
    this.camera.updateMatrixWorld();
    const corners = [0, 1, 2, 3, 4, 5, 6, 7].map(
      (i) => new Vector3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z),
    );
    return corners.every((c) => {
      const p = c.clone().project(this.camera);
      return Math.abs(p.x) <= 0.9 && Math.abs(p.y) <= 0.9 && p.z >= -1 && p.z <= 1;
    });
  }

  frame(b: Box3, mode: "fit" | "include", animate: boolean): boolean {
    if (b.isEmpty() || ![b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z].every(Number.isFinite)) return false;
    const sphere = b.getBoundingSphere(new Sphere());
    const pose = this.pose();
    if (mode === "fit") {
      this.moveTo(sphere.center, pose.direction, sphere.radius, animate);
      return true;
    }
    if (this.inView(b)) return false;
    const t = this.isOrtho()
      ? viewRadius(pose.halfHeight / pose.zoom / TAN_HALF, FOV, this.aspect)
      : viewRadius(pose.distance, FOV, this.aspect);
    const next = includeSphere(pose.target.toArray() as Vec3, t, sphere.center.toArray() as Vec3, sphere.radius);
    const distance = Math.max(pose.distance, fitDistance(next.radius, FOV, this.aspect));
    this.moveTo(new Vector3(...next.target), pose.direction, next.radius, animate, distance);
    return true;
  }

  private moveTo(target: Vector3, direction: Vector3, radius: number, animate: boolean, distance?: number) {
    const d = distance ?? fitDistance(radius, FOV, this.aspect);
    const to = { target, direction: direction.clone().normalize(), distance: d, halfHeight: d * TAN_HALF, zoom: 1 };
    const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (!animate || reduced) {
      this.move = null;
      this.place(to);
    } else {
      this.move = { from: this.pose(), to, start: performance.now() };
    }
    this.touched();
  }

  place(pose: Pose) {
    this.controls.target.copy(pose.target);
    const position = pose.target.clone().addScaledVector(pose.direction, pose.distance);
    for (const camera of [this.perspective, this.orthographic]) {
      camera.position.copy(position);
      camera.lookAt(pose.target);
    }
    const o = this.orthographic;
    o.top = pose.halfHeight;
    o.bottom = -pose.halfHeight;
    o.left = -pose.halfHeight * this.aspect;
    o.right = pose.halfHeight * this.aspect;
    o.zoom = pose.zoom;
    o.updateProjectionMatrix();
  }

  /** Moves an animation on: 280 ms, cubic ease, the direction turned by spherical interpolation. */
  advance(now: number) {
    const m = this.move;
    if (!m) return;
    const t = Math.min(1, (now - m.start) / ANIMATION_MS);
    const k = easeInOutCubic(t);
    const turn = new Quaternion().setFromUnitVectors(m.from.direction, m.to.direction);
    const partial = new Quaternion().slerp(turn, k);
    this.place({
      target: m.from.target.clone().lerp(m.to.target, k),
      direction: m.from.direction.clone().applyQuaternion(partial),
      distance: m.from.distance + (m.to.distance - m.from.distance) * k,
      halfHeight: m.from.halfHeight + (m.to.halfHeight - m.from.halfHeight) * k,
      zoom: m.from.zoom + (m.to.zoom - m.from.zoom) * k,
    });
    if (t >= 1) this.move = null;
  }

  /** Turns the camera about +z through the target by `angle` radians (the measurement turns). */
  spin(angle: number) {
    const pose = this.pose();
    pose.direction.applyAxisAngle(new Vector3(0, 0, 1), angle);
    this.move = null;
    this.place(pose);
  }

  /** Orbits by a pointer movement in pixels, as the view cube's drag does. */
  turn(dx: number, dy: number, height: number) {
    const speed = this.controls.rotateSpeed;
    const target = this.controls.target;
    const offset = this.camera.position.clone().sub(target);
    const toYUp = new Quaternion().setFromUnitVectors(this.camera.up, new Vector3(0, 1, 0));
    offset.applyQuaternion(toYUp);
    const r = offset.length();
    const theta = Math.atan2(offset.x, offset.z) - (2 * Math.PI * dx * speed) / height;
    let phi = Math.acos(Math.min(1, Math.max(-1, offset.y / r))) - (2 * Math.PI * dy * speed) / height;
    const eps = 1e-6;
    phi = Math.min(
      Math.min(Math.PI, this.controls.maxPolarAngle) - eps,
      Math.max(this.controls.minPolarAngle + eps, phi),
    );
    offset.set(r * Math.sin(phi) * Math.sin(theta), r * Math.cos(phi), r * Math.sin(phi) * Math.cos(theta));
    offset.applyQuaternion(toYUp.invert());
    this.camera.position.copy(target).add(offset);
    this.camera.lookAt(target);
    this.touched();
  }

  projection(kind: "perspective" | "orthographic") {
    const pose = this.pose();
    if (kind === "orthographic" && !this.isOrtho()) {
      this.camera = this.orthographic;
      this.place({ ...pose, halfHeight: pose.distance * TAN_HALF, zoom: 1 });
    } else if (kind === "perspective" && this.isOrtho()) {
      const distance = pose.halfHeight / pose.zoom / TAN_HALF;
      this.camera = this.perspective;
      this.place({ ...pose, distance, zoom: 1 });
    }
    this.controls.object = this.camera;
    this.controls.update();
    this.touched();
  }

  /** Places the camera; an orthographic zoom is chosen to match the distance. */
  setCamera(position: Vec3, target: Vec3) {
    const t = new Vector3(...target);
    const offset = new Vector3(...position).sub(t);
    const distance = offset.length();
    const half = distance * TAN_HALF;
    const base = (this.orthographic.top - this.orthographic.bottom) / 2 || half;
    this.place({ target: t, direction: offset.normalize(), distance, halfHeight: base, zoom: base / half });
    this.touched();
  }

  /** Plus and minus: orthographic zoom divided by the factor within its bounds, else the distance times it. */
  zoomBy(factor: number) {
    if (this.isOrtho()) {
      const o = this.orthographic;
      o.zoom = Math.min(this.controls.maxZoom, Math.max(this.controls.minZoom, o.zoom / factor));
      o.updateProjectionMatrix();
    } else {
      const target = this.controls.target;
      const offset = this.camera.position.clone().sub(target).multiplyScalar(factor);
      this.camera.position.copy(target).add(offset);
    }
    this.touched();
  }

  resize(aspect: number) {
    this.aspect = aspect;
    this.perspective.aspect = aspect;
    this.perspective.updateProjectionMatrix();
    const half = (this.orthographic.top - this.orthographic.bottom) / 2;
    this.orthographic.left = -half * aspect;
    this.orthographic.right = half * aspect;
    this.orthographic.updateProjectionMatrix();
  }

  private touched() {
    const other = this.camera === this.perspective ? this.orthographic : this.perspective;
    other.position.copy(this.camera.position);
    other.quaternion.copy(this.camera.quaternion);
    this.changed();
  }

  dispose() {
    this.controls.dispose();
  }
}
