"""Runs quillmere-analyze on small STL files with known answers and on bad input."""
import json
import os
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]


def box(lo, hi):
    v = [((hi if i & 1 else lo)[0], (hi if i & 2 else lo)[1], (hi if i & 4 else lo)[2]) for i in range(8)]
    tris = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
            (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    return [tuple(v[k] for k in t) for t in tris]


def write_stl(path, triangles):
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<I", len(triangles)))
        for t in triangles:
            f.write(struct.pack("<3f", 0, 0, 0))
            for c in t:
                f.write(struct.pack("<3f", *c))
            f.write(b"\0\0")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as d:
    cube = os.path.join(d, "cube.stl")
    upper = os.path.join(d, "upper.stl")
    write_stl(cube, box((0, 0, 0), (10, 10, 10)))
    write_stl(upper, box((2, 2, 10), (12, 12, 20)))

    r = run("passes", "--layer-height", "0.2", "--first-layer-height", "0.2", cube)
    check("cube exits 0: " + r.stderr, r.returncode == 0)
    lines = r.stdout.splitlines()
    check("one object", len(lines) == 1)
    o = json.loads(lines[0])
    check("cube triangles", o["triangles"] == 12)
    check("cube contacts", o["contacts"] == 0)
    check("cube bodies", o["bodies"] == [{"lowest": 0.0}])
    check("cube thinnest", abs(o["thinnest"] - 10) < 1e-5)
    check("cube unmeasured", o["unmeasured"] == 0)
    check("cube layers", len(o["layers"]) == 50)
    for layer in o["layers"]:
        check("cube layer area", abs(layer["area"] - 100) < 1e-9)
        check("cube layer perimeter", abs(layer["perimeter"] - 40) < 1e-9)
        check("cube layer islands", layer["islands"] == 1)
    check("cube first z", abs(o["layers"][0]["z"] - 0.1) < 1e-12)

    r = run("passes", "--object", cube + "," + upper)
    check("pair exits 0: " + r.stderr, r.returncode == 0)
    o = json.loads(r.stdout)
    check("pair contacts", o["contacts"] == 4)
    check("pair one body", len(o["bodies"]) == 1)
    check("pair unmeasured", o["unmeasured"] == 4)

    one = run("passes", "--threads", "1", cube, "--object", cube + "," + upper)
    eight = run("passes", "--threads", "8", cube, "--object", cube + "," + upper)
    check("threads agree", one.stdout == eight.stdout and one.stdout.count("\n") == 2)

    bad = os.path.join(d, "bad.stl")
    with open(bad, "wb") as f:
        f.write(b"solid nothing\n")
    for args, sentence in [
        (("passes", bad), "bad.stl: "),
        (("passes", os.path.join(d, "missing.stl")), "Could not open "),
        (("passes", "--layer-height", "0.001", cube), "The layer height must be 0.02 to 10 mm."),
        (("passes", "--threads", "zero", cube), "--threads needs a number"),
        (("passes", "--bogus", cube), "Unknown option --bogus."),
        (("passes",), "usage: "),
    ]:
        r = run(*args)
        check(f"{args} exits 1", r.returncode == 1 and r.stdout == "")
        check(f"{args} says {sentence!r}, not {r.stderr!r}", sentence in r.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("quillmere-analyze: all checks passed")
