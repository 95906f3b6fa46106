// A point or direction in millimetres, as the page passes them around: a plain tuple, so that
// the model, the recipe, the view, the print plans and the photo studio share one shape.
export type Vec3 = [number, number, number];

/** A vector that is read and never written through. */
export type ReadonlyVec3 = Readonly<Vec3>;
