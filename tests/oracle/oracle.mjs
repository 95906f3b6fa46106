// Test oracle: reads a JSON list of solid requests on stdin and prints, for each, what the
// reference engine (the manifold-3d package) makes of it. Used only by the solid engine's
// tests; nothing here ships.
import Module from 'manifold-3d';

const wasm = await Module();
wasm.setup();
const { Manifold, CrossSection } = wasm;

function section(r) {
  return new CrossSection(r.polygons, r.fill ?? 'NonZero');
}

function build(r) {
  switch (r.op) {
    case 'cube': return Manifold.cube(r.size, r.center ?? false);
    case 'cylinder':
      return Manifold.cylinder(r.height, r.low, r.high ?? -1, r.segments ?? 0, r.center ?? false);
    case 'sphere': return Manifold.sphere(r.radius, r.segments ?? 0);
    case 'extrude':
      return section(r).extrude(r.height, r.divisions ?? 0, r.twist ?? 0, r.scale ?? [1, 1]);
    case 'revolve': return section(r).revolve(r.segments ?? 0);
    case 'trim': return build(r.of).trimByPlane(r.normal, r.offset);
    case 'hull': return Manifold.hull(r.points);
    case 'translate': return build(r.of).translate(r.v);
    case 'rotate': return build(r.of).rotate(r.v);
    case 'scale': return build(r.of).scale(r.v);
    case 'compose': return Manifold.compose(r.of.map(build));
    case 'mesh':
      return new Manifold(new wasm.Mesh({
        numProp: 3,
        vertProperties: Float32Array.from(r.vertices),
        triVerts: Uint32Array.from(r.triangles),
      }));
    case 'union': return Manifold.union(r.of.map(build));
    case 'difference': return Manifold.difference(r.of.map(build));
    case 'intersection': return Manifold.intersection(r.of.map(build));
    default: throw new Error(`unknown request ${r.op}`);
  }
}

function describe(r) {
  if (r.op === 'offset') {
    const s = section(r).offset(r.delta, r.join ?? 'Round', r.miter ?? 2, r.segments ?? 0);
    return { verts: s.numVert(), contours: s.numContour(), area: s.area() };
  }
  if (r.op === 'bench') return bench(r);
  if (r.op === 'triangulate') {
    try {
      const triangles = wasm.triangulate(r.polygons, -1);
      return r.indices ? { triangles: triangles.length, indices: triangles.map((t) => Array.from(t)) }
                       : { triangles: triangles.length };
    } catch (e) {
      return { error: String(e.message ?? e) };
    }
  }
  const m = build(r);
  const status = m.status();
  return {
    status,
    tris: m.numTri(),
    verts: m.numVert(),
    volume: m.volume(),
    area: m.surfaceArea(),
    pieces: status === 'NoError' ? m.decompose().length : 0,
    genus: status === 'NoError' ? m.genus() : 0,
    ...(r.parts ? { parts: status === 'NoError' ? m.decompose().map((p) => ({ volume: p.volume(), genus: p.genus() })) : [] } : {}),
  };
}

// The solid engine's benchmark cases, timed here from construction to exported mesh, so that
// our engine's bench can print both engines' times for the same inputs.
function benchCase(name) {
  const { cube, cylinder, sphere } = Manifold;
  if (name === 'plate-holes-25' || name === 'plate-holes-400') {
    const n = name === 'plate-holes-25' ? 5 : 20;
    let plate = cube([100, 100, 10], true);
    const hole = cylinder(20, 1.5, 1.5, 48, true);
    for (let i = 0; i < n; ++i)
      for (let j = 0; j < n; ++j) {
        const step = n > 1 ? 95 / (n - 1) : 0;
        plate = plate.subtract(hole.translate([-47.5 + step * i, -47.5 + step * j, 0]));
      }
    return plate;
  }
  if (name === 'sphere-chain') {
    const s = sphere(10, 96);
    let chain = s;
    for (let i = 1; i < 30; ++i) chain = chain.add(s.translate([5 * i, 0, 0]));
    return chain;
  }
  if (name === 'big-spheres') {
    const s = sphere(10, 512);
    return s.subtract(s.translate([5, 3, 2]));
  }
  if (name === 'batch-union') {
    const c = cube([1, 1, 1]), cubes = [];
    for (let i = 0; i < 100; ++i) for (let j = 0; j < 100; ++j) cubes.push(c.translate([0.5 * i, 0.5 * j, 0]));
    return Manifold.union(cubes);
  }
  if (name === 'menger-3') {
    const bars = [];
    for (let level = 1, cells = 1; level <= 3; ++level, cells *= 3) {
      const cell = 27 / (3 * cells);
      for (let a = 0; a < cells; ++a)
        for (let b = 0; b < cells; ++b) {
          const ca = -13.5 + (3 * a + 1.5) * cell, cb = -13.5 + (3 * b + 1.5) * cell;
          bars.push(cube([cell, cell, 29.7], true).translate([ca, cb, 0]));
          bars.push(cube([cell, 29.7, cell], true).translate([ca, 0, cb]));
          bars.push(cube([29.7, cell, cell], true).translate([0, ca, cb]));
        }
    }
    return cube([27, 27, 27], true).subtract(Manifold.union(bars));
  }
  // High valence: a cone minus a small cube, at the centre of its base (every cap triangle
  // meets one rim vertex) or around its apex (every side triangle meets the apex).
  const cone = name.match(/^(cone|apex)-(\d+)$/);
  if (cone) {
    const at = cone[1] === 'apex' ? [0, 0, 10] : [0, 0, 0];
    return cylinder(10, 5, 0, Number(cone[2])).subtract(cube([1, 1, 1], true).translate(at));
  }
  throw new Error(`unknown bench case ${name}`);
}

function bench(r) {
  const runs = r.runs ?? 3;
  let best = Infinity, m;
  for (let k = 0; k < runs; ++k) {
    const start = process.hrtime.bigint();
    m = benchCase(r.case);
    const mesh = m.getMesh();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.min(best, seconds);
    if (!mesh.triVerts.length && m.status() === 'NoError' && !m.isEmpty()) throw new Error('no mesh');
  }
  return { seconds: best, tris: m.numTri(), volume: m.volume(), genus: m.genus() };
}

let input = '';
for await (const chunk of process.stdin) input += chunk;
const requests = JSON.parse(input);
process.stdout.write(JSON.stringify(requests.map(describe)) + '\n');
