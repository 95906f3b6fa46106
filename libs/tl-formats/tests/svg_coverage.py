#!/usr/bin/env python3
"""Coverage masks of SVG pairs rasterised by librsvg (rsvg-convert), for the outline corpus test.
Arguments: a folder holding N.drawing.svg and N.outline.svg pairs and the pixel width to render
at. Prints one line per pair: the name and the intersection over union of the two masks, where a
pixel is covered when its alpha is above 8 of 255."""
import os
import subprocess
import sys

import numpy
from PIL import Image


def mask(svg, width):
    png = svg[:-4] + ".png"
    subprocess.run(["rsvg-convert", "--width", str(width), "--keep-aspect-ratio", "-o", png, svg], check=True)
    with Image.open(png) as im:
        alpha = numpy.asarray(im.convert("RGBA").getchannel("A"))
        return alpha.shape, alpha > 8


def main():
    folder, width = sys.argv[1], int(sys.argv[2])
    for name in sorted(f[: -len(".drawing.svg")] for f in os.listdir(folder) if f.endswith(".drawing.svg")):
        size_a, a = mask(os.path.join(folder, name + ".drawing.svg"), width)
        size_b, b = mask(os.path.join(folder, name + ".outline.svg"), width)
        if size_a != size_b:
            print(name, "size", size_a, size_b)
            continue
        both = int(numpy.count_nonzero(a & b))
        either = int(numpy.count_nonzero(a | b))
        print(name, both / either if either else 1.0)


main()
