#!/usr/bin/env bash
# Makes the photo fixtures of the header tests with ImageMagick (Debian's imagemagick). The
# files are kept in the tree; run this only to make them again.
set -euo pipefail
cd "$(dirname "$0")"
c() { /usr/bin/convert "$@"; }
keep="-define png:exclude-chunks=date,time"
c -size 16x16 xc:red $keep PNG24:rgb-16x16.png
c -size 2048x2048 xc:'#336699' $keep PNG24:rgb-2048x2048.png
c -size 15x100 xc:blue $keep PNG24:rgb-15x100.png
c -size 2049x100 xc:blue $keep PNG24:rgb-2049x100.png
c -size 40x30 gradient:red-blue $keep PNG8:palette-40x30.png
c -size 20x20 xc:'rgba(0,128,0,0.5)' $keep PNG32:rgba-20x20.png
c -size 64x48 xc:white -set comment "made for the header test" $keep PNG24:text-chunk-64x48.png
c -size 24x24 xc:green -interlace PNG $keep PNG24:interlaced-24x24.png
c -size 30x20 xc:gray50 -depth 16 $keep PNG48:deep-30x20.png
c -size 10x10 xc:red JPEG:photo.jpg
