"""Checks the renderer against a reference written separately in numpy.

Each case is a small model and a picture request. The renderer (through render-echo) writes
the PNG file, and for a bare scene also its float image; this script draws the same picture
with its own rasteriser, compares the float image bit for bit and the pixels exactly, decodes
the PNG file with Pillow and by hand, recomputes each row's filter choice from the inflated
rows, and rebuilds the whole file from its own pixels with zlib to compare it byte for byte.

Usage: reference_test.py RENDER_ECHO [--keep DIR]
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import models  # noqa: E402

F32 = np.float32
NEG_INF = -math.inf

BACKGROUND = (236, 239, 234)
GRID = (214, 221, 213)
BED = (120, 140, 132)
INK_LIGHT = (38, 52, 50)
INK_DARK = (214, 222, 216)
HIGHLIGHT = (226, 0, 150)
TINT = (0, 186, 222)
OVERLAY_EDGE = (0, 92, 116)
DEFAULT = (214, 158, 112)
LIGHT = (-0.43554052664624454, 0.53232731034541, 0.7259008777437409)

# ---- the model as the renderer sees it ------------------------------------------------------


def filament_rgb(text):
    if len(text) == 7 and text[0] == "#":
        try:
            if all(c in "0123456789abcdefABCDEF" for c in text[1:]):
                return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))
        except ValueError:
            pass
    return (210, 143, 97)


def palette_colors(model):
    out = []
    for text in model["palette"]:
        if len(text.encode()) == 7 and text.lower() == "#d28f61":
            out.append(np.array(DEFAULT, dtype=F32))
        else:
            out.append(np.array(filament_rgb(text), dtype=F32))
    return out


def regions(model):
    for r in model["regions"]:
        v = np.array(r["vertices"], dtype=np.float64).astype(F32).astype(np.float64).reshape(-1, 3)
        t = np.array(r["triangles"], dtype=np.int64).reshape(-1, 3)
        refs = r.get("feature_refs", [0xFFFF] * len(t))
        yield r["filament"], v, t, refs, r.get("paint")


def dot3(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


# ---- the rasteriser -------------------------------------------------------------------------


class Frame:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.depth = np.full((h, w), NEG_INF)
        self.color = np.zeros((h, w, 3), dtype=F32)
        self.normal = np.zeros((h, w, 3), dtype=F32)
        self.mask = np.zeros((h, w), dtype=np.uint8)
        self.cap = np.full((h, w), 0xFFFF, dtype=np.int64)


def project(cam, v):
    d = v - np.array(cam["center"])
    r, u, t = cam["right"], cam["up"], cam["toward"]
    dr = d[:, 0] * r[0] + d[:, 1] * r[1] + d[:, 2] * r[2]
    du = d[:, 0] * u[0] + d[:, 1] * u[1] + d[:, 2] * u[2]
    dt = d[:, 0] * t[0] + d[:, 1] * t[1] + d[:, 2] * t[2]
    x = 0.5 * cam["width"] + cam["scale"] * (dr - cam["offset"][0])
    y = 0.54 * cam["height"] - cam["scale"] * (du - cam["offset"][1])
    return x, y, dt


def rasterize(fb, cam, model, section, colors, tinted, highlight, caps):
    caps = caps and section is not None
    bias = 0.0
    if caps:
        a = section["axis"]
        s = -1.0 if cam["toward"][a] < 0 else 1.0
        bias = 0.0001
        cap_normal = np.array([s * cam["right"][a], s * cam["up"][a], s * cam["toward"][a]],
                              dtype=F32)
    for filament, v, tris, refs, paint in regions(model):
        sx, sy, sd = project(cam, v)
        for ti, (i0, i1, i2) in enumerate(tris):
            p0, p1, p2 = v[i0], v[i1], v[i2]
            if section is not None:
                a, off, side = section["axis"], section["offset"], section["side"]
                cs = [p0[a], p1[a], p2[a]]
                if all((c - off) * side > 0 for c in cs):
                    continue
            x0, y0, x1, y1, x2, y2 = sx[i0], sy[i0], sx[i1], sy[i1], sx[i2], sy[i2]
            area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
            if not abs(area) >= 1e-12:
                continue
            c_lo = max(math.floor(min(x0, x1, x2)), 0.0)
            c_hi = min(math.ceil(max(x0, x1, x2)), fb.w - 1.0)
            r_lo = max(math.floor(min(y0, y1, y2)), 0.0)
            r_hi = min(math.ceil(max(y0, y1, y2)), fb.h - 1.0)
            if c_lo > c_hi or r_lo > r_hi:
                continue
            e1 = p1 - p0
            e2 = p2 - p0
            n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]]
            ln = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
            if ln > 0:
                n = [n[0] / ln, n[1] / ln, n[2] / ln]
            facing = dot3(n, cam["toward"])
            if caps and facing < 0:
                base = colors[filament] if filament < len(colors) else np.array(DEFAULT, dtype=F32)
                color = F32(0.9) * base
                normal = cap_normal
                mask, cap, tb = 1, filament, bias
            else:
                nr, nu = dot3(n, cam["right"]), dot3(n, cam["up"])
                lit = nr * LIGHT[0] + nu * LIGHT[1] + facing * LIGHT[2]
                intensity = F32(0.32 + 0.68 * max(0.0, lit) + 0.12 * max(0.0, facing))
                if tinted:
                    base = np.array(TINT, dtype=F32)
                else:
                    index = filament
                    if paint is not None and ti < len(paint) and paint[ti] != 0xFFFF:
                        index = paint[ti]
                    base = colors[index] if index < len(colors) else np.array(DEFAULT, dtype=F32)
                color = base * intensity
                normal = np.array([nr, nu, facing], dtype=F32)
                ref = refs[ti]
                mask = 2 if ref < len(highlight) and highlight[ref] else 0
                cap, tb = 0xFFFF, 0.0
            rows = np.arange(int(r_lo), int(r_hi) + 1, dtype=np.float64)[:, None] + 0.5
            cols = np.arange(int(c_lo), int(c_hi) + 1, dtype=np.float64)[None, :] + 0.5
            w0 = ((x1 - cols) * (y2 - rows) - (x2 - cols) * (y1 - rows)) / area
            w1 = ((x2 - cols) * (y0 - rows) - (x0 - cols) * (y2 - rows)) / area
            w2 = 1.0 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
            if section is not None:
                c = w0 * cs[0] + w1 * cs[1] + w2 * cs[2]
                inside &= ~((c - off) * side > 0)
            depth = w0 * sd[i0] + w1 * sd[i1] + w2 * sd[i2] + tb
            box = (slice(int(r_lo), int(r_hi) + 1), slice(int(c_lo), int(c_hi) + 1))
            win = inside & (depth > fb.depth[box])
            fb.depth[box][win] = depth[win]
            fb.color[box][win] = color
            fb.normal[box][win] = normal
            fb.mask[box][win] = mask
            fb.cap[box][win] = cap


def edges(fb, scale):
    h, w = fb.h, fb.w
    out = np.zeros((h, w), dtype=bool)
    if w < 3 or h < 3:
        return out
    tol = max(2.0 / max(scale, 1e-9), 0.3)
    c = (slice(1, h - 1), slice(1, w - 1))
    covered = fb.depth != NEG_INF
    smooth = covered[c].copy()
    for dy, dx in ((0, -1), (0, 1), (-1, 0), (1, 0)):
        nb = (slice(1 + dy, h - 1 + dy), slice(1 + dx, w - 1 + dx))
        n, m = fb.normal[c], fb.normal[nb]
        cos = n[..., 0] * m[..., 0] + n[..., 1] * m[..., 1] + n[..., 2] * m[..., 2]
        with np.errstate(invalid="ignore"):
            near = np.abs(fb.depth[nb] - fb.depth[c]) <= tol
        smooth &= covered[nb] & near & (cos >= F32(0.76604444)) & (fb.cap[nb] == fb.cap[c])
    out[c] = covered[c] & ~smooth
    return out


def render_scene(model, overlays, cam, grid_step, section, highlight):
    w, h = cam["width"], cam["height"]
    img = np.empty((h, w, 3), dtype=F32)
    img[:] = BACKGROUND
    ox, oy, _ = project(cam, np.zeros((1, 3)))
    x0, y0 = ox[0], oy[0]
    if cam["grid"]:
        spacing = grid_step * cam["scale"]
        if spacing > 6:
            for origin, limit, axis in ((x0, w, 1), (y0, h, 0)):
                start = math.fmod(origin, spacing)
                if start < 0:
                    start += spacing
                k = 0
                while start + k * spacing < limit:
                    at = int(start + k * spacing)
                    if axis == 1:
                        img[:, at] = GRID
                    else:
                        img[at, :] = GRID
                    k += 1
        if cam["bed_line"] and w != 0 and 0 <= y0 < h:
            top = int(y0)
            img[top:min(top + 4, h), :] = BED

    fb = Frame(w, h)
    rasterize(fb, cam, model, section, palette_colors(model), False, highlight, True)
    if section is not None:
        a = section["axis"]
        t = cam["toward"][a]
        if abs(t) >= 1e-6:
            rows = np.arange(h, dtype=np.float64)[:, None]
            cols = np.arange(w, dtype=np.float64)[None, :]
            v = (0.54 * h - (rows + 0.5)) / cam["scale"] + cam["offset"][1]
            u = (cols + 0.5 - 0.5 * w) / cam["scale"] + cam["offset"][0]
            flat = (section["offset"] - cam["center"][a] - cam["right"][a] * u
                    - cam["up"][a] * v) / t
            caps = fb.cap != 0xFFFF
            fb.depth[caps] = np.broadcast_to(flat, (h, w))[caps]
    edge = edges(fb, cam["scale"])
    covered = fb.depth != NEG_INF
    col = fb.color
    luma = F32(0.2126) * col[..., 0] + F32(0.7152) * col[..., 1] + F32(0.0722) * col[..., 2]
    ink = np.where((luma < 60)[..., None], np.array(INK_DARK, dtype=F32),
                   np.array(INK_LIGHT, dtype=F32))
    rr, cc = np.indices((h, w))
    hatch = (fb.cap != 0xFFFF) & (((rr + cc) & 14) == 0)
    hatched = col + (ink - col) * F32(0.35)
    composed = np.where(edge[..., None], ink, np.where(hatch[..., None], hatched, col))
    img[covered] = composed[covered]
    if any(highlight) and w >= 7 and h >= 7:
        m = fb.mask == 2
        border = np.zeros((h, w), dtype=bool)
        inner = (slice(3, h - 3), slice(3, w - 3))
        near_out = np.zeros((h - 6, w - 6), dtype=bool)
        for k in (1, 2, 3):
            for dy, dx in ((0, -k), (0, k), (-k, 0), (k, 0)):
                near_out |= ~m[3 + dy:h - 3 + dy, 3 + dx:w - 3 + dx]
        border[inner] = m[inner] & near_out
        img[border] = HIGHLIGHT
    if overlays:
        ob = Frame(w, h)
        for om, tinted in overlays:
            rasterize(ob, cam, om, section, palette_colors(om), tinted, [], False)
        oe = edges(ob, cam["scale"])
        over = ob.depth != NEG_INF
        hidden = covered & (ob.depth < fb.depth)
        wgt = np.where(hidden, F32(0.25), F32(0.5))[..., None]
        blended = img + (ob.color - img) * wgt
        img[over] = blended[over]
        ew = np.where(hidden, F32(0.55), F32(0.9))[..., None]
        blended = img + (np.array(OVERLAY_EDGE, dtype=F32) - img) * ew
        sel = over & oe
        img[sel] = blended[sel]
    return img


def downsample(img):
    a, b = img[0::2, 0::2], img[0::2, 1::2]
    c, d = img[1::2, 0::2], img[1::2, 1::2]
    mean = (((a + b) + c) + d) * F32(0.25)
    whole = np.trunc(mean)
    up = np.abs(mean - whole) >= F32(0.5)
    rounded = whole + np.where(up, np.sign(mean), F32(0))
    return np.clip(rounded, 0, 255).astype(np.uint8)


# The caption font, rows top first, bit 4 the leftmost column.
GLYPHS = {
    "(": "02 04 08 08 08 04 02", ")": "08 04 02 02 02 04 08", "+": "00 04 04 1F 04 04 00",
    ",": "00 00 00 00 0C 04 08", "-": "00 00 00 0E 00 00 00", ".": "00 00 00 00 00 0C 0C",
    "/": "01 01 02 04 08 10 10", "0": "0E 11 13 15 19 11 0E", "1": "04 0C 04 04 04 04 0E",
    "2": "0E 11 01 02 04 08 1F", "3": "1E 01 01 0E 01 01 1E", "4": "02 06 0A 12 1F 02 02",
    "5": "1F 10 1E 01 01 11 0E", "6": "06 08 10 1E 11 11 0E", "7": "1F 01 02 04 08 08 08",
    "8": "0E 11 11 0E 11 11 0E", "9": "0E 11 11 0F 01 02 0C", ":": "00 0C 0C 00 0C 0C 00",
    "=": "00 00 1F 00 1F 00 00", "A": "0E 11 11 1F 11 11 11", "B": "1E 11 11 1E 11 11 1E",
    "C": "0E 11 10 10 10 11 0E", "D": "1E 11 11 11 11 11 1E", "E": "1F 10 10 1E 10 10 1F",
    "F": "1F 10 10 1E 10 10 10", "G": "0E 11 10 17 11 11 0F", "H": "11 11 11 1F 11 11 11",
    "I": "0E 04 04 04 04 04 0E", "J": "07 02 02 02 02 12 0C", "K": "11 12 14 18 14 12 11",
    "L": "10 10 10 10 10 10 1F", "M": "11 1B 15 15 11 11 11", "N": "11 19 15 13 11 11 11",
    "O": "0E 11 11 11 11 11 0E", "P": "1E 11 11 1E 10 10 10", "Q": "0E 11 11 11 15 12 0D",
    "R": "1E 11 11 1E 14 12 11", "S": "0F 10 10 0E 01 01 1E", "T": "1F 04 04 04 04 04 04",
    "U": "11 11 11 11 11 11 0E", "V": "11 11 11 11 11 0A 04", "W": "11 11 11 15 15 15 0A",
    "X": "11 11 0A 04 0A 11 11", "Y": "11 11 0A 04 04 04 04", "Z": "1F 01 02 04 08 10 1F",
}


def caption(pic, x, y, text):
    h, w, _ = pic.shape
    for k, ch in enumerate(text):
        rows = GLYPHS.get(ch.upper() if "a" <= ch <= "z" else ch)
        if rows is None:
            continue
        for r, bits in enumerate(int(b, 16) for b in rows.split()):
            for c in range(5):
                if bits & (0x10 >> c):
                    for dy in (0, 1):
                        for dx in (0, 1):
                            px, py = x + 12 * k + 2 * c + dx, y + 2 * r + dy
                            if px < w and py < h:
                                pic[py, px] = INK_LIGHT


# ---- framing ---------------------------------------------------------------------------------


def points(model):
    out = [v for _, v, _, _, _ in regions(model)]
    return np.concatenate(out) if out else np.zeros((0, 3))


def box(pts):
    if len(pts) == 0:
        return [0.0, 0.0, 0.0], 0.0
    lo, hi = pts.min(axis=0), pts.max(axis=0)
    return [float((lo[a] + hi[a]) / 2) for a in range(3)], float(max((hi - lo).max(), 0.0))


def fit(pts, center, right, up):
    if len(pts) == 0:
        return 1.0, 1.0, [0.0, 0.0]
    d = pts - np.array(center)
    a = d[:, 0] * right[0] + d[:, 1] * right[1] + d[:, 2] * right[2]
    b = d[:, 0] * up[0] + d[:, 1] * up[1] + d[:, 2] * up[2]
    return (max(a.max() - a.min(), 0.001), max(b.max() - b.min(), 0.001),
            [float((a.min() + a.max()) / 2), float((b.min() + b.max()) / 2)])


def grid_step(span):
    for s in (1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0):
        if span / s <= 14:
            return s
    return 200.0


def step_text(step):
    return str(int(step)) if step == int(step) else repr(step)


T34 = (0.48558583067767885, -0.6900430225419648, 0.5367001286437504)
R34 = (0.8178064193007666, 0.5754934061746134, 0.0)
U34 = (-0.30886738512754514, 0.4389168104444063, 0.8437730571153489)


def camera(right, up, toward, grid, bed, center, scale, offset, w, h):
    return {"right": list(right), "up": list(up), "toward": list(toward), "grid": grid,
            "bed_line": bed, "center": list(center), "scale": scale, "offset": list(offset),
            "width": w, "height": h}


def reference_thumbnail(model, w, h):
    pts = points(model)
    c, _ = box(pts)
    ea, eb, off = fit(pts, c, R34, U34)
    scale = min(2.0 * w * 0.84 / ea, 2.0 * h * 0.76 / eb)
    cam = camera(R34, U34, T34, False, False, c, scale, off, 2 * w, 2 * h)
    return downsample(render_scene(model, [], cam, 10.0, None, []))


SHEET = [("FRONT", (1, 0, 0), (0, 0, 1), (0, -1, 0), True, True),
         ("RIGHT", (0, 1, 0), (0, 0, 1), (1, 0, 0), True, True),
         ("TOP", (1, 0, 0), (0, 1, 0), (0, 0, 1), True, False),
         ("3/4 VIEW", R34, U34, T34, False, False)]


def reference_sheet(model):
    pts = points(model)
    c, span = box(pts)
    step = grid_step(span)
    fits = [fit(pts, c, r, u) for _, r, u, _, _, _ in SHEET]
    scales = [min(860.16 / ea, 608 / eb) for ea, eb, _ in fits]
    common = min(scales[:3])
    scales = [common] * 3 + [scales[3]]
    sheet = np.zeros((800, 1024, 3), dtype=np.uint8)
    for i, (label, r, u, t, g, bed) in enumerate(SHEET):
        cam = camera(r, u, t, g, bed, c, scales[i], fits[i][2], 1024, 800)
        x0, y0 = 512 * (i % 2), 400 * (i // 2)
        sheet[y0:y0 + 400, x0:x0 + 512] = downsample(render_scene(model, [], cam, step, None, []))
        caption(sheet, x0 + 10, y0 + 10, label + "   GRID " + step_text(step) + " MM" if g else label)
    sheet[399:401, :] = (180, 190, 182)
    sheet[:, 511:513] = (180, 190, 182)
    return sheet, step


def reference_view(model, job, overlays):
    d = job["direction"]
    ln = math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
    t = [d[0] / ln, d[1] / ln, d[2] / ln]
    if abs(t[2]) > 0.999:
        r = [1.0, 0.0, 0.0]
    else:
        r = [-t[1], t[0], 0.0]
        rl = math.sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2])
        if rl != 0:
            r = [r[0] / rl, r[1] / rl, r[2] / rl]
    u = [t[1] * r[2] - t[2] * r[1], t[2] * r[0] - t[0] * r[2], t[0] * r[1] - t[1] * r[0]]
    if "focus" in job:
        lo, hi = job["focus"]["min"], job["focus"]["max"]
        pts = np.array([[hi[a] if i >> a & 1 else lo[a] for a in range(3)] for i in range(8)],
                       dtype=np.float64)
    else:
        pts = np.concatenate([points(model)] + [points(o) for o, _ in overlays])
    c, span = box(pts)
    if len(pts) == 0:
        span = 1.0
    w, h = job["width"], job["height"]
    ea, eb, off = fit(pts, c, r, u)
    scale = min(0.84 * (2 * w) / ea, 0.76 * (2 * h) / eb)
    step = grid_step(span)
    section = None
    if "section" in job:
        a = job["section"]["axis"]
        section = {"axis": a, "offset": job["section"]["offset"], "side": -1.0 if t[a] < 0 else 1.0}
    hl = job.get("highlight")
    flags = [hl is not None and (f == hl or f.startswith(hl + "/")) for f in model["features"]]
    grid = job["grid"]
    cam = camera(r, u, t, grid, grid and abs(t[2]) < 1e-9, c, scale, off, 2 * w, 2 * h)
    pic = downsample(render_scene(model, overlays, cam, step, section, flags))
    for i, line in enumerate(job.get("captions", [])):
        caption(pic, 10, 10 + 18 * i, line + "   GRID " + step_text(step) + " MM"
                if i == 0 and grid else line)
    return pic, step


# ---- PNG -------------------------------------------------------------------------------------


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
    return np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))


def filtered(row, prior, kind):
    row, prior = row.astype(np.int64), prior.astype(np.int64)
    left = np.concatenate([np.zeros(3, dtype=np.int64), row[:-3]])
    upleft = np.concatenate([np.zeros(3, dtype=np.int64), prior[:-3]])
    pred = {1: left, 2: prior, 3: (left + prior) // 2, 4: paeth(left, prior, upleft)}[kind]
    return ((row - pred) % 256).astype(np.uint8)


def best_filter(row, prior):
    best, choice = None, None
    for kind in (2, 1, 3, 4):  # Up, Sub, Average, Paeth; the later wins a tie
        cost = int(np.abs(filtered(row, prior, kind).astype(np.int8).astype(np.int64)).sum())
        if best is None or cost <= best:
            best, choice = cost, kind
    return choice


def unfilter(raw, w, h):
    stride = 3 * w
    out = np.zeros((h, stride), dtype=np.int64)
    kinds = []
    for y in range(h):
        kind = raw[y * (stride + 1)]
        kinds.append(kind)
        data = np.frombuffer(raw, dtype=np.uint8, count=stride, offset=y * (stride + 1) + 1)
        prior = out[y - 1] if y else np.zeros(stride, dtype=np.int64)
        row = np.zeros(stride, dtype=np.int64)
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = prior[i]
            c = prior[i - 3] if i >= 3 else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pp = a + b - c
                pa, pb, pc = abs(pp - a), abs(pp - b), abs(pp - c)
                p = a if pa <= pb and pa <= pc else b if pb <= pc else c
            row[i] = (int(data[i]) + p) % 256
        out[y] = row
    return out.astype(np.uint8).reshape(h, w, 3), kinds


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, out = 8, []
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
        assert crc == zlib.crc32(kind + body), "checksum of " + kind.decode()
        out.append((kind.decode(), body))
        at += 12 + n
    return out


def encode_reference(pic):
    h, w, _ = pic.shape
    rows = pic.reshape(h, 3 * w)
    raw = bytearray()
    prior = np.zeros(3 * w, dtype=np.uint8)
    for y in range(h):
        kind = best_filter(rows[y], prior)
        raw.append(kind)
        raw += filtered(rows[y], prior, kind).tobytes()
        prior = rows[y]
    z = zlib.compress(bytes(raw), 6)
    out = bytearray(b"\x89PNG\r\n\x1a\n")

    def chunk(kind, body):
        out.extend(struct.pack(">I", len(body)) + kind + body
                   + struct.pack(">I", zlib.crc32(kind + body)))

    chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    for i in range(0, len(z), 1 << 20):
        chunk(b"IDAT", z[i:i + (1 << 20)])
    chunk(b"IEND", b"")
    return bytes(out)


def check_png(path, expected, name, full_rows):
    data = open(path, "rb").read()
    cs = chunks(data)
    kinds = [k for k, _ in cs]
    assert kinds[0] == "IHDR" and kinds[-1] == "IEND" and set(kinds[1:-1]) == {"IDAT"}, kinds
    w, h, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", cs[0][1])
    assert (depth, ctype, comp, filt, inter) == (8, 2, 0, 0, 0), name
    assert (h, w) == expected.shape[:2], (name, w, h)
    pil = np.asarray(Image.open(path).convert("RGB"))
    if not np.array_equal(pil, expected):
        diff = np.argwhere(np.any(pil != expected, axis=2))
        y, x = diff[0]
        raise AssertionError(f"{name}: {len(diff)} pixels differ, first at ({x}, {y}): "
                             f"{pil[y, x]} against the reference {expected[y, x]}")
    raw = zlib.decompress(b"".join(b for k, b in cs if k == "IDAT"))
    assert len(raw) == h * (3 * w + 1), name
    # Unfiltering by hand is slow in Python; do it for the first rows of large pictures.
    rows = h if full_rows else min(h, 12)
    mine, row_kinds = unfilter(raw[:rows * (3 * w + 1)], w, rows)
    assert np.array_equal(mine, expected[:rows]), name + ": rows unfiltered by hand differ"
    prior = np.zeros(3 * w, dtype=np.uint8)
    flat = expected.reshape(h, 3 * w)
    for y in range(h):
        got = raw[y * (3 * w + 1)]
        want = best_filter(flat[y], prior)
        assert got == want, f"{name}: row {y} uses filter {got}, the rule gives {want}"
        prior = flat[y]
    assert data == encode_reference(expected), name + ": file differs from the reference bytes"


# ---- cases -----------------------------------------------------------------------------------


def cases():
    plate, ball, two = models.plate_with_hole(), models.ball(), models.two_colour()
    odd = models.doc([models.region(*models.box(-6.0, -4.0, 0.0, 6.0, 4.0, 5.0), filament=3)],
                     palette=("#d28f61", "not a colour"))
    slab = models.doc([models.region(*models.box(-30.0, -2.0, 2.0, 30.0, 2.0, 12.0))])
    front = ((1, 0, 0), (0, 0, 1), (0, -1, 0))
    top = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    yield "scene: plate with a hole, front, grid and bed line", {
        "mode": "scene", "model": plate, "grid_step": 5,
        "camera": camera(*front, True, True, (0, 0, 5), 3.3, (0, 0), 160, 120)}
    yield "scene: ball at three quarters, fine grid not drawn", {
        "mode": "scene", "model": ball, "grid_step": 1,
        "camera": camera(R34, U34, T34, True, False, (0, 0, 12), 4.0, (0.5, -1), 160, 120)}
    yield "scene: two colours with paint and a caption", {
        "mode": "scene", "model": two, "grid_step": 10, "caption": "two colours 3/4",
        "camera": camera(R34, U34, T34, False, False, (0, 0, 11), 2.6, (0, 0), 160, 120)}
    yield "scene: unknown filament and palette text", {
        "mode": "scene", "model": odd, "grid_step": 10,
        "camera": camera(R34, U34, T34, False, False, (0, 0, 2.5), 8.0, (0, 0), 160, 120)}
    yield "scene: section on z seen from above, hatched caps", {
        "mode": "scene", "model": two, "grid_step": 10, "section": {"axis": 2, "offset": 4.0, "side": 1},
        "camera": camera(*top, True, False, (0, 0, 11), 3.0, (0, 0), 160, 120)}
    yield "scene: section through the ball, caps of two filaments meeting, highlight", {
        "mode": "scene", "model": two, "grid_step": 10, "highlight": [True, False],
        "section": {"axis": 1, "offset": 1.5, "side": -1},
        "camera": camera(R34, U34, T34, False, False, (0, 0, 11), 2.6, (0, 0), 160, 120)}
    yield "scene: section on y at three quarters", {
        "mode": "scene", "model": plate, "grid_step": 10, "section": {"axis": 1, "offset": 3.5, "side": -1},
        "camera": camera(R34, U34, T34, False, False, (0, 0, 5), 2.7, (0, 0), 160, 120)}
    yield "scene: highlight of the ball", {
        "mode": "scene", "model": two, "grid_step": 10, "highlight": [False, True],
        "camera": camera(R34, U34, T34, False, False, (0, 0, 11), 2.6, (0, 0), 160, 120)}
    yield "scene: overlays, tinted and not, in front and behind", {
        "mode": "scene", "model": plate, "grid_step": 10,
        "overlays": [{"model": slab, "tinted": True}, {"model": ball, "tinted": False}],
        "camera": camera(R34, U34, T34, False, False, (0, 0, 5), 2.2, (0, 0), 160, 120)}
    yield "scene: overlays cut by a section", {
        "mode": "scene", "model": plate, "grid_step": 10, "section": {"axis": 0, "offset": 2.0, "side": 1},
        "overlays": [{"model": slab, "tinted": True}],
        "camera": camera(R34, U34, T34, False, False, (0, 0, 5), 2.2, (0, 0), 160, 120)}
    yield "thumbnail: plate with a hole", {"mode": "thumbnail", "model": plate, "width": 80, "height": 60}
    yield "thumbnail: two colours, odd size", {"mode": "thumbnail", "model": two, "width": 67, "height": 41}
    yield "thumbnail: empty model", {"mode": "thumbnail", "model": models.doc([]), "width": 16, "height": 12}
    yield "sheet: two colours", {"mode": "sheet", "model": two}
    yield "view: front with grid, section and captions", {
        "mode": "view", "model": two, "direction": [0, -1, 0], "width": 120, "height": 90,
        "grid": True, "captions": ["front", "section y = 0"], "section": {"axis": 1, "offset": 0.0}}
    yield "view: iso zoomed on the ball, highlighted, x-ray overlay", {
        "mode": "view", "model": two, "direction": [0.95, -1.35, 1.05], "width": 100, "height": 80,
        "grid": False, "captions": ["iso", "x-ray"], "highlight": "base/ball",
        "focus": {"min": [-8, -8, 6], "max": [8, 8, 22]}, "overlays": [{"model": slab, "tinted": True}]}
    yield "view: from below-left, no captions", {
        "mode": "view", "model": plate, "direction": [-0.3, 0.2, -1.0], "width": 90, "height": 70,
        "grid": True}


def main():
    echo = sys.argv[1]
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = keep or tmp
        for i, (name, job) in enumerate(cases()):
            job_path = os.path.join(work, f"case{i}.json")
            png_path = os.path.join(work, f"case{i}.png")
            f32_path = os.path.join(work, f"case{i}.f32")
            with open(job_path, "w") as f:
                json.dump(job, f)
            run = subprocess.run([echo, job_path, png_path, f32_path], capture_output=True, text=True)
            try:
                assert run.returncode == 0, run.stderr
                overlays = [(o["model"], o["tinted"]) for o in job.get("overlays", [])]
                mode = job["mode"]
                if mode == "scene":
                    c = job["camera"]
                    img = render_scene(job["model"], overlays, c, job["grid_step"],
                                       job.get("section"), job.get("highlight", []))
                    got = np.fromfile(f32_path, dtype="<f4").reshape(img.shape)
                    if not np.array_equal(got.view(np.uint32), img.view(np.uint32)):
                        bad = np.argwhere(np.any(got != img, axis=2))
                        y, x = bad[0]
                        raise AssertionError(f"float image: {len(bad)} pixels differ, first at "
                                             f"({x}, {y}): {got[y, x]} against {img[y, x]}")
                    expected = downsample(img)
                    if "caption" in job:
                        caption(expected, 4, 4, job["caption"])
                elif mode == "thumbnail":
                    expected = reference_thumbnail(job["model"], job["width"], job["height"])
                elif mode == "sheet":
                    expected, step = reference_sheet(job["model"])
                    assert run.stdout.split() == ["grid_step", step_text(step)], run.stdout
                else:
                    expected, step = reference_view(job["model"], job, overlays)
                    assert run.stdout.split() == ["grid_step", step_text(step)], run.stdout
                check_png(png_path, expected, name, full_rows=expected.shape[0] <= 120)
                print("ok  ", name)
            except AssertionError as e:
                failures += 1
                print("FAIL", name, "-", e)
    print(f"{failures} of {i + 1} cases failed" if failures else f"all {i + 1} cases match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
