// The brand mark: a hexagon standing on a point with an isometric cube inside, in a 100 × 100
// box, drawn in one of three weights by its size so that its lines stay legible small.
export type MarkWeight = "small" | "medium" | "large";
export type MarkTone = "light" | "dark";

/** The weight for a mark drawn `size` pixels wide: small below 28, medium below 56. */
export function markWeight(size: number): MarkWeight {
  return size < 28 ? "small" : size < 56 ? "medium" : "large";
}

type Point = readonly [number, number];

const OUTER: readonly Point[] = [
  [50, 0],
  [93.301, 25],
  [93.301, 75],
  [50, 100],
  [6.699, 75],
  [6.699, 25],
];

// Per weight: the inner hexagon's top corner, and the three faces' corners.
const WEIGHTS: Record<MarkWeight, { innerTop: number; faces: [Point[], Point[], Point[]] }> = {
  large: {
    innerTop: 2.483,
    faces: [
      [
        [50, 17.55],
        [75.303, 32.158],
        [50, 46.767],
        [24.697, 32.158],
      ],
      [
        [21.897, 37.008],
        [47.2, 51.617],
        [47.2, 80.833],
        [21.897, 66.225],
      ],
      [
        [52.8, 51.617],
        [78.103, 37.008],
        [78.103, 66.225],
        [52.8, 80.833],
      ],
    ],
  },
  medium: {
    innerTop: 4.388,
    faces: [
      [
        [50, 16.4],
        [75.898, 31.352],
        [50, 46.305],
        [24.102, 31.352],
      ],
      [
        [20.902, 36.895],
        [46.8, 51.848],
        [46.8, 81.752],
        [20.902, 66.8],
      ],
      [
        [53.2, 51.848],
        [79.098, 36.895],
        [79.098, 66.8],
        [53.2, 81.752],
      ],
    ],
  },
  small: {
    innerTop: 7.159,
    faces: [
      [
        [50, 15],
        [76.511, 30.306],
        [50, 45.612],
        [23.489, 30.306],
      ],
      [
        [19.689, 36.888],
        [46.2, 52.194],
        [46.2, 82.806],
        [19.689, 67.5],
      ],
      [
        [53.8, 52.194],
        [80.311, 36.888],
        [80.311, 67.5],
        [53.8, 82.806],
      ],
    ],
  },
};

const num = (v: number) => String(Math.round(v * 1000) / 1000);
const path = (points: readonly Point[]) => `M${points.map(([x, y]) => `${num(x)} ${num(y)}`).join("L")}Z`;

export interface MarkPaths {
  /** The outline: the outer hexagon minus the inner one, filled even-odd. */
  outline: string;
  top: string;
  left: string;
  right: string;
}

/** The four paths of the mark in a weight. */
export function markPaths(weight: MarkWeight): MarkPaths {
  const { innerTop, faces } = WEIGHTS[weight];
  // The inner hexagon is the outer one scaled about the centre so that its top corner lies at
  // (50, innerTop).
  const k = (50 - innerTop) / 50;
  const inner = OUTER.map(([x, y]): Point => [50 + k * (x - 50), 50 + k * (y - 50)]);
  return { outline: path(OUTER) + path(inner), top: path(faces[0]), left: path(faces[1]), right: path(faces[2]) };
}

/** Fills of the outline and the three faces in each tone. */
export const MARK_COLORS: Record<MarkTone, MarkPaths> = {
  light: { outline: "#666A76", top: "#C4C7CF", left: "#4E525D", right: "#878B97" },
  dark: { outline: "#BFC1C8", top: "#E4E4E7", left: "#777B86", right: "#A7AAB4" },
};

/** The word and tagline colours of a lockup in a forced tone. */
export const LOCKUP_TONE_COLORS: Record<MarkTone, { word: string; tagline: string }> = {
  dark: { word: "#FFFFFF", tagline: "#BFC1C8" },
  light: { word: "#19191D", tagline: "#5B5F6B" },
};

export const TAGLINE = "Create without limits.";
