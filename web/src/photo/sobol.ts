// The first four dimensions of the Sobol sequence (the van der Corput dimension, then the
// primitive polynomials of degree 1, 2 and 3), as the tracer's shader uses them.

const POLYNOMIALS = [
  { degree: 1, a: 0, m: [1] },
  { degree: 2, a: 1, m: [1, 3] },
  { degree: 3, a: 1, m: [1, 3, 1] },
];

/** 32 direction numbers for each of the four dimensions. */
export function sobolDirections(): Uint32Array[] {
  const dims = [new Uint32Array(32).map((_, i) => (1 << (31 - i)) >>> 0)];
  for (const { degree: s, a, m } of POLYNOMIALS) {
    const v = new Uint32Array(32);
    for (let i = 0; i < 32; i++) {
      if (i < s) v[i] = (m[i] << (31 - i)) >>> 0;
      else {
        let x = v[i - s] ^ (v[i - s] >>> s);
        for (let k = 1; k < s; k++) if ((a >> (s - 1 - k)) & 1) x ^= v[i - k];
        v[i] = x >>> 0;
      }
    }
    dims.push(v);
  }
  return dims;
}

/** Point `index` of the sequence in one dimension, as a 32-bit integer. */
export function sobolBits(directions: Uint32Array, index: number) {
  let x = 0;
  for (let bit = 0; index !== 0; bit++, index >>>= 1) if (index & 1) x ^= directions[bit];
  return x >>> 0;
}

/** A 32-bit integer with its bits in the opposite order. */
export function reverseBits32(x: number) {
  let r = 0;
  for (let i = 0; i < 32; i++) r = (r << 1) | ((x >>> i) & 1);
  return r >>> 0;
}

/**
 * Dimensions 1 to 3 of point `index` with their bits reversed, as a GLSL function, unrolled over
 * the index's 32 bits with the reversed direction numbers as literals. The scrambling works on the
 * reversed points, and the XOR of reversed direction numbers is the reversed XOR, so no reversal is
 * left to do. A loop that stops at the highest set bit and reads a constant array by a computed
 * index costs several times more in a software rasteriser, where every pixel of a block waits for
 * the slowest and the array lives in memory.
 */
export function sobolGlsl(): string {
  const [, ...dims] = sobolDirections();
  // The index's bit b spread over a word: shifted to the top, then arithmetically back.
  const bit = (b: number) => `uint(int(index << ${31 - b}u) >> 31)`;
  const fn = (name: string, type: string, count: number) => {
    const lines = Array.from(
      { length: 32 },
      (_, b) =>
        `  x ^= ${type}(${dims
          .slice(0, count)
          .map((d) => `${reverseBits32(d[b])}u`)
          .join(", ")}) & ${type}(${bit(b)});`,
    );
    return `${type} ${name}(uint index) {\n  ${type} x = ${type}(0u);\n${lines.join("\n")}\n  return x;\n}`;
  };
  // Dimensions 1 and 2 alone for the points whose last dimension goes unused: each dimension is
  // worked out on its own, so the two are the same as the three's first two.
  return `${fn("sobolReversed", "uvec3", 3)}\n${fn("sobolReversed2", "uvec2", 2)}`;
}
