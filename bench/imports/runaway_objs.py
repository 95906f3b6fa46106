#!/usr/bin/env python3
"""Writes the OBJ files of the runaway-import cases into a folder (default: the current one):

  usemtl_groups.obj   150,000 usemtl groups of one triangle each, all on the same corners
  flat_face.obj       one flat face of 1,000,000 corners on a circle
  star_face.obj       one flat face of 200,000 corners on a star
  spread_objects.obj  100,000 objects of one triangle each, spread over 100 m

Kept as a generator rather than as files: together they are about 45 MB. Time an import of
each through the program's --ipc-stdio host (bench/imports/runaway_imports.py does; bench/imports/runaway_report.py writes
bench/results/runaway-imports.md from it).
"""
import math
import os
import sys


def usemtl_groups(out, groups=150_000):
    # One triangle again and again, each time in a material of its own.
    out.write("v 0 0 0\nv 10 0 0\nv 0 10 0\n")
    for i in range(groups):
        out.write(f"usemtl m{i}\nf 1 2 3\n")


def polygon(out, corners, radius):
    for k in range(corners):
        a = 2 * math.pi * k / corners
        r = radius(k)
        out.write(f"v {r * math.cos(a):.4f} {r * math.sin(a):.4f} 0\n")
    out.write("f " + " ".join(str(k + 1) for k in range(corners)) + "\n")


def spread_objects(out, objects=100_000, span=100_000.0):
    # One triangle each, on a square grid 100 m across.
    side = math.ceil(math.sqrt(objects))
    step = span / side
    for i in range(objects):
        x, y = (i % side) * step, (i // side) * step
        b = 3 * i
        out.write(f"o part{i}\nv {x:.1f} {y:.1f} 0\nv {x + 1:.1f} {y:.1f} 0\nv {x:.1f} {y + 1:.1f} 0\nf {b + 1} {b + 2} {b + 3}\n")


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
