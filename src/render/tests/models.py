"""Small models for the renderer's tests, built by hand: every coordinate is exact in f32."""
import math


def region(vertices, triangles, filament=0, feature_refs=None, paint=None):
    r = {"filament": filament,
         "vertices": [c for v in vertices for c in v],
         "triangles": [i for t in triangles for i in t]}
    if feature_refs is not None:
        r["feature_refs"] = feature_refs
    if paint is not None:
        r["paint"] = paint
    return r


def box(x0, y0, z0, x1, y1, z1):
    """An axis-aligned box, wound counter-clockwise seen from outside."""
    v = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    t = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6),  # bottom, top
         (0, 1, 4), (1, 5, 4), (2, 6, 3), (3, 6, 7),  # front (-y), back
         (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]  # left, right
    return v, t


def ring_box(outer, inner, height):
    """A square plate `outer` wide with a square hole `inner` wide through it, on z = 0."""
    o, i = outer / 2, inner / 2
    sq = lambda s: [(-s, -s), (s, -s), (s, s), (-s, s)]
    v = []
    for z in (0.0, height):
        v += [(x, y, z) for x, y in sq(o)] + [(x, y, z) for x, y in sq(i)]
    t = []
    for k in range(4):
        a, b = k, (k + 1) % 4
        # top (z = height): outer a, outer b, inner b, inner a (indices 8..15)
        t += [(8 + a, 8 + b, 12 + b), (8 + a, 12 + b, 12 + a)]
        t += [(a, 4 + b, b), (a, 4 + a, 4 + b)]  # bottom, facing down
        t += [(a, b, 8 + b), (a, 8 + b, 8 + a)]  # outer wall
        t += [(4 + a, 12 + b, 4 + b), (4 + a, 12 + a, 12 + b)]  # inner wall, facing the hole
    return v, t


def sphere(cx, cy, cz, radius, rings, segments):
    v = [(cx, cy, cz - radius)]
    for i in range(1, rings):
        phi = -math.pi / 2 + math.pi * i / rings
        for j in range(segments):
            th = 2 * math.pi * j / segments
            v.append((cx + radius * math.cos(phi) * math.cos(th),
                      cy + radius * math.cos(phi) * math.sin(th),
                      cz + radius * math.sin(phi)))
    v.append((cx, cy, cz + radius))
    top = len(v) - 1
    t = []
    for j in range(segments):
        t.append((0, 1 + (j + 1) % segments, 1 + j))
    for i in range(rings - 2):
        for j in range(segments):
            a = 1 + i * segments + j
            b = 1 + i * segments + (j + 1) % segments
            t += [(a, b, b + segments), (a, b + segments, a + segments)]
    base = 1 + (rings - 2) * segments
    for j in range(segments):
        t.append((base + j, base + (j + 1) % segments, top))
    return v, t


def doc(regions, palette=("#D28F61",), features=()):
    return {"palette": list(palette), "features": list(features), "regions": regions}


def plate_with_hole():
    return doc([region(*ring_box(40.0, 16.0, 10.0))])


def ball():
    return doc([region(*sphere(0.0, 0.0, 12.0, 12.0, 16, 24), filament=0)], palette=("#4A7FC1",))


def two_colour():
    """A base plate in one filament, a ball on it in another, some base triangles painted."""
    bv, bt = box(-20.0, -15.0, 0.0, 20.0, 15.0, 6.0)
    sv, st = sphere(0.0, 0.0, 14.0, 8.0, 12, 16)
    paint = [0xFFFF] * len(bt)
    paint[2] = paint[3] = 2  # the top face in the third filament
    return doc([region(bv, bt, 0, [0] * len(bt), paint), region(sv, st, 1, [1] * len(st))],
               palette=("#D28F61", "#2E8B57", "#F2C14E"), features=("base", "base/ball"))
