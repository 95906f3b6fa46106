// 4×4 placement matrices, row-major, with exact sines and cosines at quarter turns.

/** A 4×4 matrix, row-major. */
export type Matrix = number[];

export function identity(): Matrix {
  return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
}

export function multiply(a: Matrix, b: Matrix): Matrix {
  const out = new Array<number>(16).fill(0);
  for (let r = 0; r < 4; r++)
    for (let c = 0; c < 4; c++) {
      let sum = 0;
      for (let k = 0; k < 4; k++) sum += a[r * 4 + k]! * b[k * 4 + c]!;
      out[r * 4 + c] = sum;
    }
  return out;
}

export function translation(x: number, y: number, z: number): Matrix {
  return [1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1];
}

export function scaling(x: number, y: number, z: number): Matrix {
  return [x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1];
}

/** Sine and cosine of an angle in degrees, exact at whole multiples of 90°. */
export function sinCos(degrees: number): [number, number] {
  const quarter = degrees / 90;
  if (Number.isInteger(quarter)) {
    const q = ((quarter % 4) + 4) % 4;
    return [
      [0, 1],
      [1, 0],
      [0, -1],
      [-1, 0],
    ][q] as [number, number];
  }
  const a = (degrees * Math.PI) / 180;
  return [Math.sin(a), Math.cos(a)];
}

export function rotationX(degrees: number): Matrix {
  const [s, c] = sinCos(degrees);
  return [1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1];
}

export function rotationY(degrees: number): Matrix {
  const [s, c] = sinCos(degrees);
  return [c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1];
}

export function rotationZ(degrees: number): Matrix {
  const [s, c] = sinCos(degrees);
  return [c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
}

/** Rz × Ry × Rx of a `rotate` triple in degrees. */
export function rotation(rotate: readonly number[]): Matrix {
  return multiply(rotationZ(rotate[2]!), multiply(rotationY(rotate[1]!), rotationX(rotate[0]!)));
}
