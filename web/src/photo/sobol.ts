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

/** The direction numbers as a GLSL constant array (4 × 32 entries, dimension after dimension). */
export function sobolGlsl(): string {
  const all = sobolDirections().flatMap((d) => [...d].map((x) => `${x}u`));
  return `const uint SOBOL[128] = uint[128](${all.join(",")});`;
}
