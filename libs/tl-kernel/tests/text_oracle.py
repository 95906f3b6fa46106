#!/usr/bin/env python3
"""Lays one line of text out from a font's tables as Debian's `ttx` dumps them, independently of
the kernel's reading of the font (FreeType and its own `kern` reader).

Usage: text_oracle.py FONT.ttf SIZE TEXT

Prints one JSON object: the reference height, the scale, the glyphs drawn (name, id) with their pen
positions, the total width, the kerning applied to each pair and whether the font has a `kern`
table. The arithmetic runs in the order the layout states, so the figures agree to the bit.
"""

import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def dump(font):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "font.ttx")
        tables = ["GlyphOrder", "head", "cmap", "hmtx", "kern", "OS/2", "glyf"]
        command = ["ttx", "-q", "-o", out]
        for t in tables:
            command += ["-t", t]
        subprocess.run(command + [font], check=True)
        return ET.parse(out).getroot()


def unicode_cmap(root):
    # The widest Unicode subtable, as a reader that prefers full coverage picks it.
    best, best_rank = {}, -1
    ranks = {(3, 10): 4, (0, 4): 3, (3, 1): 2, (0, 3): 1}
    for table in root.find("cmap"):
        if not table.tag.startswith("cmap_format_"):
            continue
        key = (int(table.get("platformID")), int(table.get("platEncID")))
        rank = ranks.get(key, -1)
        if rank > best_rank:
            best_rank = rank
            best = {int(m.get("code"), 16): m.get("name") for m in table.iter("map")}
    return best


def kern_pairs(root):
    kern = root.find("kern")
    if kern is None:
        return None
    subtables = []
    for sub in kern.iter("kernsubtable"):
        if sub.get("format") != "0":
            raise SystemExit("text_oracle: only format 0 subtables are read here")
        coverage = int(sub.get("coverage"))
        if coverage & 1 and not coverage & 4:
            subtables.append({(p.get("l"), p.get("r")): int(p.get("v")) for p in sub.iter("pair")})
    return subtables


def reference_height(root, cmap, units_per_em):
    os2 = root.find("OS_2")
    if os2 is not None and int(os2.find("version").get("value")) >= 2:
        cap = int(os2.find("sCapHeight").get("value"))
        if cap > 0:
            return float(cap)
    name = cmap.get(ord("H"))
    if name is not None:
        for glyph in root.find("glyf").iter("TTGlyph"):
            if glyph.get("name") == name and glyph.get("yMax") is not None:
                return float(int(glyph.get("yMax")))
    return 0.7 * units_per_em


def main():
    font, size, text = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    root = dump(font)
    order = [g.get("name") for g in root.find("GlyphOrder").iter("GlyphID")]
    ids = {name: i for i, name in enumerate(order)}
    units_per_em = int(root.find("head").find("unitsPerEm").get("value"))
    cmap = unicode_cmap(root)
    advances = {m.get("name"): int(m.get("width")) for m in root.find("hmtx").iter("mtx")}
    pairs = kern_pairs(root)
    height = reference_height(root, cmap, units_per_em)

    scale = size * 0.682 / height
    pen, previous = 0.0, None
    glyphs, kerning = [], []
    for c in text:
        name = cmap.get(ord(c))
        if name is None or name == order[0]:
            continue
        if previous is not None:
            k = 0
            for sub in pairs or []:
                if (previous, name) in sub:
                    k = sub[(previous, name)]
                    break
            kerning.append(k)
            pen += scale * k
        glyphs.append({"name": name, "id": ids[name], "pen": pen})
        pen += scale * advances[name]
        previous = name
    print(json.dumps({
        "reference_height": height,
        "scale": scale,
        "width": pen,
        "glyphs": glyphs,
        "kerning": kerning,
        "has_kern": pairs is not None,
    }))


if __name__ == "__main__":
    main()
