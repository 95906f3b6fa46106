#!/usr/bin/env python3
"""Writes the OBJ files of the runaway-import cases into a folder (default: the current one):

  usemtl_groups.obj   150,000 usemtl groups of one triangle each
  flat_face.obj       one flat face of 1,000,000 corners on a circle
  star_face.obj       one flat face of 200,000 corners on a star
  spread_objects.obj  100,000 objects of one tetrahedron each, spread over 100 m

Kept as a generator rather than as files: together they are about 60 MB. Time an import of
each through the program's --ipc-stdio host (bench/imports/runaway_imports.sh does).
"""
import math
import os
import sys


def usemtl_groups(out, groups=150_000):
    # A strip of triangles: each one a group with a material of its own.
    for i in range(groups + 2):
        out.write(f"v {i * 0.01:.2f} {(i % 2) * 0.5:.1f} 0\n")
    for i in range(groups):
        out.write(f"usemtl m{i}\nf {i + 1} {i + 2} {i + 3}\n")


def polygon(out, corners, radius):
    for k in range(corners):
        a = 2 * math.pi * k / corners
        r = radius(k)
        out.write(f"v {r * math.cos(a):.4f} {r * math.sin(a):.4f} 0\n")
    out.write("f " + " ".join(str(k + 1) for k in range(corners)) + "\n")


def spread_objects(out, objects=100_000, span=100_000.0):
    side = math.ceil(math.sqrt(objects))
    step = span / side
    for i in range(objects):
        x, y = (i % side) * step, (i // side) * step
        out.write(f"o part{i}\nv {x:.1f} {y:.1f} 0\nv {x + 1:.1f} {y:.1f} 0\nv {x:.1f} {y + 1:.1f} 0\nv {x:.1f} {y:.1f} 1\n")
        b = 4 * i
        out.write(f"f {b + 1} {b + 3} {b + 2}\nf {b + 1} {b + 2} {b + 4}\nf {b + 1} {b + 4} {b + 3}\nf {b + 2} {b + 3} {b + 4}\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    cases = {
        "usemtl_groups.obj": usemtl_groups,
        "flat_face.obj": lambda out: polygon(out, 1_000_000, lambda k: 50.0),
        "star_face.obj": lambda out: polygon(out, 200_000, lambda k: 50.0 if k % 2 == 0 else 20.0),
        "spread_objects.obj": spread_objects,
    }
    for name, write in cases.items():
        with open(os.path.join(folder, name), "w") as out:
            write(out)
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
