// The 3 × 3 rotations that print plans turn objects by.
import type { Vec3 } from "../recipe/vector";

export type V3 = Vec3;
/** 3 × 3, row-major. */
export type M3 = [number, number, number, number, number, number, number, number, number];

export const IDENTITY: M3 = [1, 0, 0, 0, 1, 0, 0, 0, 1];
