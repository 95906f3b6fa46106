// The view cube's geometry: each face's normal, right and up vectors, where a cell looks from,
// and the CSS transforms that turn the cube with the camera.
import type { NamedView, Vec3 } from "../stage/camera";

export interface CubeFace {
  id: NamedView;
  label: string;
  normal: Vec3;
  right: Vec3;
  up: Vec3;
}

export const CUBE_FACES: CubeFace[] = [
  { id: "front", label: "Front", normal: [0, -1, 0], right: [1, 0, 0], up: [0, 0, 1] },
  { id: "right", label: "Right", normal: [1, 0, 0], right: [0, 1, 0], up: [0, 0, 1] },
  { id: "back", label: "Back", normal: [0, 1, 0], right: [-1, 0, 0], up: [0, 0, 1] },
  { id: "left", label: "Left", normal: [-1, 0, 0], right: [0, -1, 0], up: [0, 0, 1] },
  { id: "top", label: "Top", normal: [0, 0, 1], right: [1, 0, 0], up: [0, 1, 0] },
  { id: "bottom", label: "Bottom", normal: [0, 0, -1], right: [1, 0, 0], up: [0, -1, 0] },
];

/** Where a cell (offsets −1, 0 or 1 along the face's right and up) looks from. */
export function cellView(face: CubeFace, dx: number, dy: number): NamedView | Vec3 {
  if (dx === 0 && dy === 0) return face.id;
  return [0, 1, 2].map((k) => face.normal[k]! + face.right[k]! * dx + face.up[k]! * dy) as Vec3;
}

/** The face's own placement: its plane spanned by right and up, pushed out along the normal. */
export function faceTransform(face: CubeFace, half: number): string {
  const { right: r, up: u, normal: n } = face;
  const m = [
    r[0],
    r[1],
    r[2],
    0,
    -u[0],
    -u[1],
    -u[2],
    0,
    n[0],
    n[1],
    n[2],
    0,
    n[0] * half,
    n[1] * half,
    n[2] * half,
    1,
  ];
  return `matrix3d(${m.map((v) => (Object.is(v, -0) ? 0 : v)).join(",")})`;
}

/**
 * The cube's transform from the camera's rotation (a CSS matrix3d of camera-to-world): the
 * world seen from the camera, with y turned down as CSS has it.
 */
export function cubeTransform(cameraMatrix: string): string | null {
  const inner = /^matrix3d\(([^)]*)\)$/.exec(cameraMatrix.trim());
  if (!inner) return null;
  const e = inner[1]!.split(",").map(Number);
  if (e.length !== 16 || e.some((v) => !Number.isFinite(v))) return null;
  const out = new Array<number>(16).fill(0);
  for (let row = 0; row < 3; row++)
    for (let col = 0; col < 3; col++) out[col * 4 + row] = (row === 1 ? -1 : 1) * e[row * 4 + col]!;
  out[15] = 1;
  return `matrix3d(${out.map((v) => (Object.is(v, -0) ? 0 : Math.round(v * 1e6) / 1e6)).join(",")})`;
}
