#!/usr/bin/env python3
"""Draws the page's illustrations into src/brand/illustrations/ as WebP pictures at twice their
display size: flat isometric scenes of printed parts. The seven spot pictures have an alpha
channel; the hero and the banner are opaque, in a light and a dark variant.

Run it again only when a picture changes (Debian's python3 with python3-pil); its output is kept
in the tree.
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "brand", "illustrations")
SS = 3  # supersampling factor: drawn large, then reduced for smooth edges

TEAL, ORANGE, BLUE, GREEN, YELLOW, RED = "#2F7D74", "#FF7A2E", "#3D8BFF", "#3FB37F", "#F5A524", "#D63A33"
GREY, PLATE = "#878B97", "#C3CEC2"


def rgb(color):
    color = color.lstrip("#")
    return tuple(int(color[i:i + 2], 16) for i in (0, 2, 4))


def shade(color, factor):
    return tuple(max(0, min(255, round(c * factor))) for c in rgb(color))


class Scene:
    def __init__(self, width, height, background=None):
        # Stored at twice the display size.
        self.w, self.h = width * 2 * SS, height * 2 * SS
        self.image = Image.new("RGBA", (self.w, self.h), rgb(background) + (255,) if background else (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)
        self.unit = self.h / 100  # scene units: 100 is the picture's height

    def iso(self, x, y, z, cx, cy):
        """An isometric point: x to the right and down, y to the left and down, z up."""
        u = self.unit
        return (cx * self.w + (x - y) * math.cos(math.pi / 6) * u,
                cy * self.h + (x + y) * 0.5 * u - z * u)

    def shadow(self, cx, cy, rx, ry, alpha=60):
        layer = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        d = ImageDraw.Draw(layer)
        x, y = cx * self.w, cy * self.h
        d.ellipse([x - rx * self.unit, y - ry * self.unit, x + rx * self.unit, y + ry * self.unit],
                  fill=(20, 30, 28, alpha))
        layer = layer.filter(ImageFilter.GaussianBlur(3 * self.unit))
        self.image.alpha_composite(layer)

    def box(self, cx, cy, x, y, z, sx, sy, sz, color):
        p = lambda a, b, c: self.iso(a, b, c, cx, cy)
        top = [p(x, y, z + sz), p(x + sx, y, z + sz), p(x + sx, y + sy, z + sz), p(x, y + sy, z + sz)]
        left = [p(x, y + sy, z), p(x + sx, y + sy, z), p(x + sx, y + sy, z + sz), p(x, y + sy, z + sz)]
        right = [p(x + sx, y, z), p(x + sx, y + sy, z), p(x + sx, y + sy, z + sz), p(x + sx, y, z + sz)]
        self.draw.polygon(left, fill=shade(color, 0.72))
        self.draw.polygon(right, fill=shade(color, 0.88))
        self.draw.polygon(top, fill=shade(color, 1.0))

    def prism(self, cx, cy, x, y, z, radius, height, color, sides=6):
        """An upright prism (a hexagon by default, many sides for a cylinder)."""
        ring = [(x + radius * math.cos(2 * math.pi * i / sides + math.pi / sides),
                 y + radius * math.sin(2 * math.pi * i / sides + math.pi / sides)) for i in range(sides)]
        p = lambda a, b, c: self.iso(a, b, c, cx, cy)
        for i in range(sides):
            (ax, ay), (bx, by) = ring[i], ring[(i + 1) % sides]
            normal = math.atan2((ay + by) / 2 - y, (ax + bx) / 2 - x)
            if math.sin(normal + math.pi / 4) < -0.05:
                continue  # faces away
            light = 0.7 + 0.2 * math.cos(normal - math.pi / 4)
            self.draw.polygon([p(ax, ay, z), p(bx, by, z), p(bx, by, z + height), p(ax, ay, z + height)],
                              fill=shade(color, light))
        self.draw.polygon([p(a, b, z + height) for a, b in ring], fill=shade(color, 1.0))

    def tray(self, cx, cy, radius, wall, color):
        """An empty hexagonal tray: a low rim around a floor."""
        self.prism(cx, cy, 0, 0, 0, radius, 3, color)
        self.prism(cx, cy, 0, 0, 0.6, radius - wall, 2.4, shade_hex(color, 0.8))

    def plate(self, cx, cy, size, color=PLATE):
        self.box(cx, cy, -size / 2, -size / 2, -2, size, size, 2, color)

    def save(self, name, opaque):
        image = self.image.resize((self.w // SS, self.h // SS), Image.LANCZOS)
        if opaque:
            image = image.convert("RGB")
        image.save(os.path.join(OUT, name + ".webp"), "WEBP", quality=88, method=6)


def shade_hex(color, factor):
    return "#%02X%02X%02X" % shade(color, factor)


def studio(width, height, dark):
    top, bottom = ("#2C2C32", "#141416") if dark else ("#F5F7F3", "#DDE4DC")
    scene = Scene(width, height, top)
    t, b = rgb(top), rgb(bottom)
    for row in range(scene.h):
        f = row / scene.h
        scene.draw.line([(0, row), (scene.w, row)], fill=tuple(round(t[i] + (b[i] - t[i]) * f) for i in range(3)))
    return scene


def hero(dark):
    s = studio(640, 400, dark)
    s.shadow(0.5, 0.72, 60, 9, 90 if dark else 50)
    s.box(0.5, 0.62, -30, -6, 0, 14, 14, 14, TEAL)
    s.prism(0.5, 0.62, 0, -16, 0, 8, 10, ORANGE)
    s.box(0.5, 0.62, 8, 4, 0, 10, 22, 6, BLUE)
    s.prism(0.5, 0.62, -8, 16, 0, 6, 18, GREEN, sides=32)
    s.box(0.5, 0.62, 20, -18, 0, 8, 8, 24, YELLOW)
    s.save("welcome-hero" if dark else "welcome-hero-light", True)


def banner(dark):
    s = studio(480, 160, dark)
    s.shadow(0.5, 0.74, 150, 10, 90 if dark else 50)
    for i, (kind, color) in enumerate([("box", TEAL), ("hex", ORANGE), ("cyl", BLUE), ("box", GREEN), ("hex", YELLOW)]):
        cx = 0.2 + 0.15 * i
        if kind == "box":
            s.box(cx, 0.66, -8, -8, 0, 16, 16, 16, color)
        else:
            s.prism(cx, 0.66, 0, 0, 0, 10, 18, color, sides=6 if kind == "hex" else 32)
    s.save("about-banner" if dark else "about-banner-light", True)


def empty_gallery():
    s = Scene(240, 180)
    for cx, cy in [(0.3, 0.62), (0.7, 0.62), (0.5, 0.4)]:
        s.shadow(cx, cy + 0.06, 20, 6)
        s.tray(cx, cy, 14, 2.2, "#A9CFC8")
    s.save("empty-gallery", False)


def empty_bed():
    s = Scene(200, 150)
    s.plate(0.5, 0.68, 56)
    s.shadow(0.5, 0.72, 10, 4, 70)
    s.box(0.5, 0.7, -6, -6, 28, 12, 12, 12, ORANGE)
    s.save("empty-bed", False)


def copilot_chat():
    s = Scene(220, 165)
    x0, y0, x1, y1 = 0.08 * s.w, 0.12 * s.h, 0.62 * s.w, 0.58 * s.h
    r = 0.08 * s.h
    s.draw.rounded_rectangle([x0, y0, x1, y1], r, fill=(255, 255, 255, 255), outline=rgb(TEAL), width=round(1.6 * s.unit))
    s.draw.polygon([(x0 + 0.15 * s.w, y1 - 2), (x0 + 0.12 * s.w, y1 + 0.14 * s.h), (x0 + 0.26 * s.w, y1 - 2)],
                   fill=(255, 255, 255, 255))
    s.draw.line([(x0 + 0.15 * s.w, y1), (x0 + 0.12 * s.w, y1 + 0.14 * s.h), (x0 + 0.26 * s.w, y1)],
                fill=rgb(TEAL), width=round(1.6 * s.unit))
    s.shadow(0.77, 0.84, 18, 5)
    s.box(0.74, 0.78, -6, -6, 0, 10, 10, 10, ORANGE)
    s.prism(0.84, 0.8, 0, 0, 0, 5, 7, BLUE, sides=32)
    s.save("copilot-chat", False)


def no_results():
    s = Scene(160, 120)
    s.shadow(0.38, 0.8, 22, 6)
    # An open bin: its floor, then its four walls, the near ones last.
    cx, cy = 0.38, 0.68
    s.box(cx, cy, -12, -12, 0, 24, 24, 1, GREY)
    s.box(cx, cy, -12, -12, 0, 24, 2, 12, shade_hex(GREY, 0.9))
    s.box(cx, cy, -12, -12, 0, 2, 24, 12, shade_hex(GREY, 0.9))
    s.box(cx, cy, -12, 10, 0, 24, 2, 12, GREY)
    s.box(cx, cy, 10, -12, 0, 2, 24, 12, GREY)
    lx, ly, lr = 0.74 * s.w, 0.4 * s.h, 0.16 * s.h
    s.draw.line([(lx + lr * 0.7, ly + lr * 0.7), (lx + lr * 1.6, ly + lr * 1.6)], fill=rgb("#1F3532"),
                width=round(4 * s.unit))
    s.draw.ellipse([lx - lr, ly - lr, lx + lr, ly + lr], fill=(61, 139, 255, 60), outline=rgb("#1F3532"),
                   width=round(2.5 * s.unit))
    s.save("no-results", False)


def export_done():
    s = Scene(200, 150)
    s.plate(0.5, 0.7, 56)
    for i, color in enumerate([TEAL, ORANGE, BLUE, YELLOW]):
        size = 22 - 4 * i
        s.box(0.5, 0.7, -size / 2, -size / 2, 6 * i, size, size, 6, color)
    s.save("export-done", False)


def error_state():
    s = Scene(200, 150)
    s.plate(0.5, 0.72, 56)
    s.box(0.5, 0.72, -10, -10, 0, 20, 20, 12, TEAL)
    # The loose top layers, shifted off the part, and a snapped support beside it.
    s.box(0.5, 0.72, -4, -16, 16, 18, 18, 5, shade_hex(TEAL, 1.15))
    p = lambda x, y, z: s.iso(x, y, z, 0.5, 0.72)
    w = round(1.8 * s.unit)
    s.draw.line([p(16, 12, 0), p(16, 12, 9)], fill=rgb(GREY), width=w)
    s.draw.line([p(16, 12, 12), p(19, 13, 19)], fill=rgb(GREY), width=w)
    s.draw.line([p(13, 9, 8), p(15, 11, 9), p(14, 10, 11), p(16, 12, 12)], fill=rgb(RED), width=round(1.2 * s.unit))
    s.save("error-state", False)


def name_tag():
    s = Scene(160, 120)
    s.shadow(0.5, 0.7, 40, 8)
    s.box(0.5, 0.56, -30, -12, 0, 60, 24, 3, "#ECECEF")
    for i in range(5):
        s.box(0.5, 0.56, -20 + 9 * i, -4, 3, 6, 8, 2, ORANGE)
    hx, hy = s.iso(-26, 0, 3, 0.5, 0.56)
    r = 2.2 * s.unit
    s.draw.ellipse([hx - r, hy - r * 0.6, hx + r, hy + r * 0.6], fill=(0, 0, 0, 0))
    s.save("name-tag", False)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for dark in (False, True):
        hero(dark)
        banner(dark)
    for draw in (empty_gallery, empty_bed, copilot_chat, no_results, export_done, error_state, name_tag):
        draw()
