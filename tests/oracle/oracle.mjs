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
    default: throw new Error(`unknown request ${r.op}`);
  }
}

function describe(r) {
  if (r.op === 'offset') {
    const s = section(r).offset(r.delta, r.join ?? 'Round', r.miter ?? 2, r.segments ?? 0);
    return { verts: s.numVert(), contours: s.numContour(), area: s.area() };
  }
  if (r.op === 'triangulate') {
    try {
      return { triangles: wasm.triangulate(r.polygons, -1).length };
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
  };
}

let input = '';
for await (const chunk of process.stdin) input += chunk;
const requests = JSON.parse(input);
process.stdout.write(JSON.stringify(requests.map(describe)) + '\n');
