#!/usr/bin/env python3
"""An independent reading of STL and OBJ files for the corpus test, written from the formats'
own descriptions rather than from the C++ reader. One line per file:
name triangles exact vertices min_x min_y min_z max_x max_y max_z
`exact` is 0 when the count is only an upper bound (an OBJ face that repeats a position out of
order, whose clipping this reader does not reproduce); vertices is -1 for OBJ files."""
import struct
import sys



def f32(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def stl(data):
    tris = []
    n = struct.unpack_from("<I", data, 80)[0] if len(data) >= 84 else None
    if n is not None and len(data) == 84 + 50 * n:
        binary = True
    elif data.lstrip(b" \t\n\f\r")[:5].lower() == b"solid":
        binary = False
    else:
        binary = True
    if binary:
        for i in range(n):
            c = struct.unpack_from("<9f", data, 84 + 50 * i + 12)
            tris.append((c[0:3], c[3:6], c[6:9]))
    else:
        corners = []
        for line in data.decode("utf-8").split("\n"):
            words = line.split()
            if words and words[0].lower() == "vertex":
                corners.append(tuple(f32(w) for w in words[1:4]))
        for i in range(0, len(corners) - 2, 3):
            tris.append(tuple(corners[i:i + 3]))
    kept = [t for t in tris if t[0] != t[1] and t[1] != t[2] and t[0] != t[2]]
    # -0.0 == 0.0 in Python, so the set welds them as the reader must.
    verts = {c for t in kept for c in t}
    return len(kept), 1, len(verts), verts


def obj(data):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    positions, triangles, exact, used = [], 0, 1, set()
    logical, buffer = [], ""
    for raw in data.decode("utf-8", "replace").split("\n"):
        line = raw.rstrip(" \t\r\f\n")
        if line.endswith("\\"):
            buffer += line[:-1] + " "
            continue
        logical.append(buffer + line)
        buffer = ""
    if buffer:
        logical.append(buffer)
    for line in logical:
        words = line.strip(" \t\r\f\n").split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "v":
            positions.append(tuple(f32(w) for w in words[1:4]))
        elif words[0] in ("f", "fo"):
            corners = []
            for w in words[1:]:
                if w.startswith("#"):
                    break
                k = int(w.split("/")[0])
                corners.append(k - 1 if k > 0 else len(positions) + k)
            if len(corners) < 3:
                continue
            pts = []
            for c in corners:
                p = positions[c] if c < len(positions) else None
                if p is None:
                    continue
                if pts and pts[-1] == p:
                    continue
                pts.append(p)
            while len(pts) > 1 and pts[-1] == pts[0]:
                pts.pop()
            if len(pts) < 3:
                continue
            if len(set(pts)) != len(pts):
                exact = 0
                triangles += len(pts) - 2
                continue
            triangles += len(pts) - 2
            used.update(pts)
    return triangles, exact, -1, used


def main():
    for path in sys.argv[1:]:
        data = open(path, "rb").read()
        try:
            count, exact, verts, pts = (stl if path.lower().endswith(".stl") else obj)(data)
        except Exception:
            print(path.rsplit("/", 1)[-1], "unreadable")
            continue
        lo = [min(p[i] for p in pts) for i in range(3)] if pts else [0, 0, 0]
        hi = [max(p[i] for p in pts) for i in range(3)] if pts else [0, 0, 0]
        print(path.rsplit("/", 1)[-1], count, exact, verts, *(repr(v) for v in lo + hi))


main()
