// Standard thread pitches: the ISO 261 coarse series and the ISO 2904 trapezoid pitches.

const ISO_PITCH: readonly (readonly [number, number])[] = [
  [1, 0.25],
  [1.2, 0.25],
  [1.4, 0.3],
  [1.6, 0.35],
  [1.8, 0.35],
  [2, 0.4],
  [2.5, 0.45],
  [3, 0.5],
  [3.5, 0.6],
  [4, 0.7],
  [5, 0.8],
  [6, 1],
  [7, 1],
  [8, 1.25],
  [10, 1.5],
  [12, 1.75],
  [14, 2],
  [16, 2],
  [18, 2.5],
  [20, 2.5],
  [22, 2.5],
  [24, 3],
  [27, 3],
  [30, 3.5],
  [33, 3.5],
  [36, 4],
  [39, 4],
  [42, 4.5],
  [45, 4.5],
  [48, 5],
  [52, 5],
  [56, 5.5],
  [60, 5.5],
  [64, 6],
];

const TRAPEZOID_PITCH: readonly (readonly [number, number])[] = [
  [8, 1.5],
  [9, 2],
  [12, 3],
  [16, 4],
  [22, 5],
  [30, 6],
  [40, 7],
  [48, 8],
  [60, 9],
  [70, 10],
];

/** The standard pitch of a thread of this diameter. */
export function threadPitch(diameter: number, profile: "iso" | "trapezoid" = "iso"): number {
  if (profile === "trapezoid" && diameter < 8) return Math.max(0.5, diameter / 5);
  const table = profile === "trapezoid" ? TRAPEZOID_PITCH : ISO_PITCH;
  let pitch = table[0]![1];
  for (const [d, p] of table) if (d <= diameter + 0.000000001) pitch = p;
  return pitch;
}
