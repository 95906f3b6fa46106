#!/usr/bin/env python3
"""Makes the six TrueType files of text shapes and the table that compiles them into the kernel.

Usage: build_fonts.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR OUT_DIR

FONTS_DEF lists the fonts in registry order (fonts.def beside this script). A `debian` font is
copied from DEBIAN_DIR as it is. A `fontsource` font is the latin and the latin-ext subset of one
face (woff2 files under FONTSOURCE_DIR) merged into one TrueType file: the glyphs of both by name,
a glyph that both subsets hold taken once (after checking that it is the same glyph), the
character maps joined. The OpenType layout tables (GDEF, GPOS, GSUB) are left out: each subset's
describe only its own glyphs, and text shapes read kerning from the `kern` table alone.

Writes OUT_DIR/files/NAME.ttf and OUT_DIR/fonts_table.cpp, which pulls the files in with the
assembler's .incbin. Exits non-zero with one line on stderr on anything unexpected, so a changed
package never slips a different font in unnoticed.
"""

import hashlib
import io
import os
import re
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

ENTRY = re.compile(r'^QM_FONT\((\w+), "([^"]+)", (debian|fontsource), "([^"]+)"\)\s*$')
SUBSETS = ("latin", "latin-ext")
LAYOUT_TABLES = ("GDEF", "GPOS", "GSUB")
HINTING_TABLES = ("cvt ", "fpgm", "prep")


def fail(message):
    sys.exit(f"build_fonts: {message}")


def read_def(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("//"):
                continue
            m = ENTRY.match(line)
            if not m:
                fail(f"{path}: cannot read the line {line.strip()!r}")
            entries.append(m.groups())
    if not entries:
        fail(f"{path} lists no fonts")
    return entries


def plain_ttf(path):
    """The font of a woff2 file as a plain TrueType font, its tables decompiled from that form."""
    if not os.path.exists(path):
        fail(f"{path} is missing; scripts/setup installs the font packages")
    font = TTFont(path, recalcTimestamp=False)
    font.flavor = None
    data = io.BytesIO()
    font.save(data)
    data.seek(0)
    return TTFont(data, recalcTimestamp=False)


def outline_of(font, name):
    glyph = font["glyf"][name]
    if glyph.numberOfContours == 0:
        return ()
    coordinates, ends, flags = glyph.getCoordinates(font["glyf"])
    return (tuple(coordinates), tuple(ends), tuple(f & 1 for f in flags))


def unicode_map(font, path):
    mapping = {}
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, name in table.cmap.items():
            if mapping.setdefault(code, name) != name:
                fail(f"{path}: U+{code:04X} maps to two glyphs")
    return mapping


def merge_subsets(paths):
    base, extra = (plain_ttf(p) for p in paths)
    if base["head"].unitsPerEm != extra["head"].unitsPerEm:
        fail(f"{paths[0]} and {paths[1]} differ in units per em")
    for tag in HINTING_TABLES:
        if (tag in base) != (tag in extra) or (
            tag in base and base[tag].compile(base) != extra[tag].compile(extra)
        ):
            fail(f"{paths[0]} and {paths[1]} differ in their hinting table {tag.strip()}")

    order = list(base.getGlyphOrder())
    known = set(order)
    glyf, hmtx = base["glyf"], base["hmtx"]
    for name in extra.getGlyphOrder():
        if name in known:
            if outline_of(base, name) != outline_of(extra, name) or (
                hmtx[name] != extra["hmtx"][name]
            ):
                fail(f"the glyph {name} differs between {paths[0]} and {paths[1]}")
            continue
        glyph = extra["glyf"][name]
        glyph.expand(extra["glyf"])
        order.append(name)
        known.add(name)
        glyf.glyphs[name] = glyph
        hmtx.metrics[name] = extra["hmtx"][name]
    base.setGlyphOrder(order)
    glyf.glyphOrder = order

    mapping = unicode_map(base, paths[0])
    for code, name in unicode_map(extra, paths[1]).items():
        if mapping.setdefault(code, name) != name:
            fail(f"U+{code:04X} maps to different glyphs in {paths[0]} and {paths[1]}")
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = []
    wide = any(code > 0xFFFF for code in mapping)
    for platform, encoding, form in ((0, 3, 4), (3, 1, 4)) + (((0, 4, 12), (3, 10, 12)) if wide else ()):
        sub = CmapSubtable.newSubtable(form)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = {c: n for c, n in mapping.items() if form == 12 or c <= 0xFFFF}
        cmap.tables.append(sub)
    base["cmap"] = cmap

    for tag in LAYOUT_TABLES:
        if tag in base:
            del base[tag]
    os2 = base["OS/2"]
    os2.recalcAvgCharWidth(base)
    os2.recalcUnicodeRanges(base)
    os2.updateFirstAndLastCharIndex(base)

    data = io.BytesIO()
    base.save(data, reorderTables=True)
    check_merged(data.getvalue(), paths)
    return data.getvalue()


def check_merged(data, paths):
    """Every character of either subset draws in the merged file as it drew in its subset."""
    merged = TTFont(io.BytesIO(data))
    merged_map = merged.getBestCmap()
    for path in paths:
        subset = plain_ttf(path)
        for code, name in subset.getBestCmap().items():
            got = merged_map.get(code)
            if got is None or outline_of(merged, got) != outline_of(subset, name) or (
                merged["hmtx"][got] != subset["hmtx"][name]
            ):
                fail(f"U+{code:04X} of {path} did not survive the merge")


def write_if_changed(path, data):
    # An unchanged file keeps its time, so an unchanged font does not rebuild the table.
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: build_fonts.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR OUT_DIR")
    fonts_def, debian_dir, fontsource_dir, out = sys.argv[1:]
    files_dir = os.path.join(out, "files")
    os.makedirs(files_dir, exist_ok=True)

    lines = [
        "// Generated by libs/tl-kernel/fonts/build_fonts.py from fonts.def; do not edit.",
        '#include "shapes/font_files.hpp"',
        "",
    ]
    spans = []
    for index, (name, face, origin, source) in enumerate(read_def(fonts_def)):
        if origin == "debian":
            path = os.path.join(debian_dir, source)
            if not os.path.exists(path):
                fail(f"{path} is missing; scripts/setup installs fonts-dejavu-core")
            with open(path, "rb") as f:
                data = f.read()
        else:
            data = merge_subsets([os.path.join(fontsource_dir, source.format(subset=s)) for s in SUBSETS])
        path = os.path.abspath(os.path.join(files_dir, name + ".ttf"))
        write_if_changed(path, data)
        sym = f"qm_font_{index}"
        quoted = path.replace("\\", "\\\\").replace('"', '\\"')
        lines += [
            f"// {name}: {face}, {len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()}",
            '__asm__(".section .rodata\\n.balign 16\\n.globl ' + sym + "\\n.hidden " + sym + "\\n"
            + sym + ':\\n.incbin \\"' + quoted + '\\"\\n.previous\\n");',
            f'extern "C" const std::uint8_t {sym}[];',
        ]
        spans.append(f"    {{{sym}, {len(data)}}},")

    lines += ["", "namespace tl::kernel::detail {", ""]
    lines.append(f"const std::span<const std::uint8_t> embedded_font_files[{len(spans)}] = {{")
    lines += spans
    lines += ["};", "", "}  // namespace tl::kernel::detail", ""]
    write_if_changed(os.path.join(out, "fonts_table.cpp"), "\n".join(lines).encode())


if __name__ == "__main__":
    main()
