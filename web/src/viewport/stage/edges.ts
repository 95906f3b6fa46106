// Which edges of the build volume face away from the camera, so the box reads as a room the
// model stands in rather than a cage in front of it.

export type Side = "left" | "right" | "front" | "back" | "bottom" | "top";

interface Edge {
  name: string;
  sides: [Side, Side];
  from: [number, number, number];
  to: [number, number, number];
}

/** The 12 edges of the box x ∈ ±X/2, y ∈ ±Y/2, z ∈ 0…Z, named by their two sides. */
export function volumeEdges(x: number, y: number, z: number): Edge[] {
  const X = x / 2;
  const Y = y / 2;
  const edges: Edge[] = [];
  for (const [vz, v] of [
    ["bottom", 0],
    ["top", z],
  ] as const) {
    edges.push({ name: `${vz}-front`, sides: [vz, "front"], from: [-X, -Y, v], to: [X, -Y, v] });
    edges.push({ name: `${vz}-back`, sides: [vz, "back"], from: [-X, Y, v], to: [X, Y, v] });
    edges.push({ name: `${vz}-left`, sides: [vz, "left"], from: [-X, -Y, v], to: [-X, Y, v] });
    edges.push({ name: `${vz}-right`, sides: [vz, "right"], from: [X, -Y, v], to: [X, Y, v] });
  }
  for (const [fy, sy] of [
    ["front", -Y],
    ["back", Y],
  ] as const) {
    for (const [lx, sx] of [
      ["left", -X],
      ["right", X],
    ] as const) {
      edges.push({ name: `${fy}-${lx}`, sides: [fy, lx], from: [sx, sy, 0], to: [sx, sy, z] });
    }
  }
  return edges;
}

/**
 * The far sides: in perspective those whose plane has the camera on the box's inner side; in
 * orthographic those the view direction points toward by more than 0.001.
 */
export function farSides(
  size: [number, number, number],
  camera: { position: [number, number, number]; direction: [number, number, number]; orthographic: boolean },
): Set<Side> {
  const [x, y, z] = size;
  const far = new Set<Side>();
  const planes: [Side, number, number, boolean][] = [
    // side, axis, plane position, whether the inner side is below the plane
    ["left", 0, -x / 2, false],
    ["right", 0, x / 2, true],
    ["front", 1, -y / 2, false],
    ["back", 1, y / 2, true],
    ["bottom", 2, 0, false],
    ["top", 2, z, true],
  ];
  for (const [side, axis, at, innerBelow] of planes) {
    if (camera.orthographic) {
      const d = camera.direction[axis];
      if (innerBelow ? d > 0.001 : d < -0.001) far.add(side);
    } else {
      const p = camera.position[axis];
      if (innerBelow ? p < at : p > at) far.add(side);
    }
  }
  return far;
}

/** The names of the edges shown: those with either side far. */
export function shownEdges(size: [number, number, number], camera: Parameters<typeof farSides>[1]): string[] {
  const far = farSides(size, camera);
  return volumeEdges(...size)
    .filter((e) => far.has(e.sides[0]) || far.has(e.sides[1]))
    .map((e) => e.name);
}
