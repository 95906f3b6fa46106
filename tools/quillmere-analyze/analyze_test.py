"""Runs quillmere-analyze on small STL files with known answers and on bad input, and compares
its analysis with admesh (volume, parts) and PrusaSlicer (layer changes) on the same files."""
import json
import os
import re
import shutil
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


def normal(t):
    a, b, c = t
    u = [b[i] - a[i] for i in range(3)]
    w = [c[i] - a[i] for i in range(3)]
    n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
    length = sum(x * x for x in n) ** 0.5
    return [x / length for x in n]


def inward(triangles):
    return [(t[0], t[2], t[1]) for t in triangles]


# With real normals and a text header: admesh stalls on all-zero normals, and PrusaSlicer
# refuses a file whose header is all zeros.
def write_stl(path, triangles):
    with open(path, "wb") as f:
        f.write(b"quillmere-analyze test".ljust(80, b" ") + struct.pack("<I", len(triangles)))
        for t in triangles:
            f.write(struct.pack("<3f", *normal(t)))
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


def admesh(path):
    # ADMesh prints the 80-byte header without ending it, so whatever its memory holds after the
    # header follows it: only the figures are read, from bytes that need not be UTF-8.
    out = subprocess.run(["admesh", path], capture_output=True, timeout=60,
                         stdin=subprocess.DEVNULL).stdout.decode("utf-8", errors="replace")
    m = re.search(r"Number of parts\s*:\s*(\d+)\s+Volume\s*:\s*([0-9.]+)", out)
    return int(m.group(1)), float(m.group(2))


def prusa_layers(path, gcode):
    subprocess.run(["prusa-slicer", "--export-gcode", "--layer-height", "0.2", "--first-layer-height",
                    "0.2", "-o", gcode, path], capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
    with open(gcode) as f:
        return sum(1 for line in f if line.startswith(";LAYER_CHANGE"))


with tempfile.TemporaryDirectory() as d:
    shapes = {
        "cube": box((0, 0, 0), (10, 10, 10)),
        "pair": box((0, 0, 0), (10, 10, 10)) + box((0, 0, 15), (10, 10, 25)),
        "hollow": box((0, 0, 0), (20, 20, 20)) + inward(box((0.5, 0.5, 0.5), (19.5, 19.5, 19.5))),
        "slab": box((-20, -5, 0), (20, 5, 3)),
    }
    for name, triangles in shapes.items():
        path = os.path.join(d, name + ".stl")
        write_stl(path, triangles)
        overlay = os.path.join(d, name + ".ta01")
        r = run("analyze", "--overlay", overlay, path)
        check(f"{name} analyze exits 0: {r.stderr}", r.returncode == 0)
        reply = json.loads(r.stdout)
        total = reply["total"]
        check(f"{name} reply keys", list(reply) == ["objects", "total", "warnings"])
        with open(overlay, "rb") as f:
            check(f"{name} overlay magic", f.read(4) == b"TA01")
        for tool in ("admesh", "prusa-slicer"):
            check(f"{tool} is installed (scripts/setup)", shutil.which(tool) is not None)
        if shutil.which("admesh"):
            parts, volume = admesh(path)
            check(f"{name} bodies {total['bodies']} against admesh's {parts}", total["bodies"] == parts)
            check(f"{name} volume {total['volume']} against admesh's {volume}",
                  abs(total["volume"] - volume) < 1e-3 * max(volume, 1))
        # PrusaSlicer leaves out the empty layers of the pair's gap, which the analysis counts.
        if shutil.which("prusa-slicer") and name != "pair":
            layers = prusa_layers(path, os.path.join(d, name + ".gcode"))
            check(f"{name} layers {total['layers']} against PrusaSlicer's {layers}", total["layers"] == layers)
        r = run("orient", path)
        check(f"{name} orient exits 0: {r.stderr}", r.returncode == 0)
        orientations = json.loads(r.stdout)
        check(f"{name} orientations", 6 <= len(orientations) <= 14)
        check(f"{name} best first", all(a["score"] <= b["score"] for a, b in zip(orientations, orientations[1:])))
    # The slab lies best on its largest face, as it is.
    r = run("orient", os.path.join(d, "slab.stl"))
    check("slab stays down", json.loads(r.stdout)[0]["down"] == [0.0, 0.0, -1.0])

    settings = os.path.join(d, "settings.json")
    with open(settings, "w") as f:
        f.write('{"overhangAngle": 90}')
    cube = os.path.join(d, "cube.stl")
    for args, sentence in [
        (("analyze", "--settings", settings, cube), "The overhang angle must be between 0° and 90°."),
        (("orient", "--settings", settings, cube), "No way to put this on the bed was found; check the print settings."),
        (("orient", "--object", "1", cube), "That print object is no longer in the model."),
        (("analyze", "--layer-height", "0.1", cube), "Unknown option --layer-height."),
    ]:
        r = run(*args)
        check(f"{args} exits 1", r.returncode == 1 and r.stdout == "")
        check(f"{args} says {sentence!r}, not {r.stderr!r}", sentence in r.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("quillmere-analyze: all checks passed")
