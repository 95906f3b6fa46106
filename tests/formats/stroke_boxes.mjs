// The box of what resvg paints of each drawing, strokes included, in millimetres at the
// drawing's own size: `node --expose-gc stroke_boxes.mjs FILE.svg...` prints "name width
// height" lines.
//
// resvg-js's own boxes are not the stroked outline's: getBBox() pads each path's box by half
// its stroke width on every side, whatever its caps and joins, and innerBBox() rounds out to
// whole user units. So the box is measured on resvg's rendering instead: the drawing as usvg
// resolved it (toString()) is rendered into windows of its user space, without the root's clip
// to its viewport, first whole to find each edge roughly, then in thin strips along each edge
// at 0.0005 mm across and 0.004 mm along (coarser along the edges of drawings over 80 mm),
// where the outermost column or row with any coverage is the edge. Drawings with masks,
// filters or pictures are not measured this way.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { Resvg } from "@resvg/resvg-js";

const mmPerPx = 25.4 / 96;
const options = { font: { loadSystemFonts: false } };

function number(tag, name) {
  const m = tag.match(new RegExp(`\\s${name}="([^"]*)"`));
  return m ? m[1] : undefined;
}

// The root's user units per px along x and y, from its width, height, viewBox and
// preserveAspectRatio as usvg writes them back.
function rootScale(tag) {
  const width = Number(number(tag, "width"));
  const height = Number(number(tag, "height"));
  const box = number(tag, "viewBox");
  if (!box) return { sx: 1, sy: 1 };
  const [, , vw, vh] = box
    .trim()
    .split(/[\s,]+/)
    .map(Number);
  const aspect = number(tag, "preserveAspectRatio") ?? "xMidYMid meet";
  if (aspect.trim().startsWith("none"))
    return { sx: width / vw, sy: height / vh };
  const pick = aspect.includes("slice") ? Math.max : Math.min;
  const s = pick(width / vw, height / vh);
  return { sx: s, sy: s };
}

// The ink of `tree` inside the user-space window (x, y, w, h) rendered at px × py pixels:
// the first and last columns and rows with any coverage, or null when nothing is painted.
async function ink(tree, rootTag, x, y, w, h, px, py) {
  const attributes = rootTag.replace(
    /\s(width|height|viewBox|preserveAspectRatio)="[^"]*"/g,
    "",
  );
  const tag = attributes.replace(
    /^<svg/,
    `<svg width="${px}" height="${py}" viewBox="${x} ${y} ${w} ${h}" preserveAspectRatio="none"`,
  );
  const image = new Resvg(tree.replace(rootTag, tag), options).render();
  const { pixels, width, height } = image;
  let c0 = width,
    c1 = -1,
    r0 = height,
    r1 = -1;
  for (let r = 0; r < height; ++r)
    for (let c = 0; c < width; ++c)
      if (pixels[(r * width + c) * 4 + 3] > 0) {
        if (c < c0) c0 = c;
        if (c > c1) c1 = c;
        if (r < r0) r0 = r;
        if (r > r1) r1 = r;
      }
  // The pixels are native memory, given back only by finalizers that run between turns of the
  // event loop: let them run before the next rendering.
  globalThis.gc?.();
  await new Promise((done) => setImmediate(done));
  return c1 < 0 ? null : { c0, c1, r0, r1, width, height };
}

// Edges of the ink in user units inside a window: left, right, top, bottom.
function edges(found, x, y, w, h) {
  return {
    left: x + (found.c0 * w) / found.width,
    right: x + ((found.c1 + 1) * w) / found.width,
    top: y + (found.r0 * h) / found.height,
    bottom: y + ((found.r1 + 1) * h) / found.height,
  };
}

async function box(svg) {
  const first = new Resvg(svg, options);
  // This resvg fails on a group layer that lies outside the window, so groups are drawn
  // without one: a group's opacity only scales the coverage it paints, and the clip that usvg
  // puts around each marker is left out, as the outline leaves out clipping.
  const groups = /(<g\b[^>]*?)\s(opacity|clip-path)="[^"]*"/g;
  const tree = first.toString().replace(groups, "$1").replace(groups, "$1");
  const rootTag = tree.match(/<svg\b[^>]*>/)[0];
  const { sx, sy } = rootScale(rootTag);
  const padded = first.getBBox();
  if (!padded) return null;

  // Roughly: the whole drawing with a wide margin, widened until no ink touches its border,
  // then again in a window two of those pixels around what it found.
  let margin = Math.max(padded.width, padded.height) / 2;
  let rough;
  for (;;) {
    const x = padded.x - margin,
      y = padded.y - margin;
    const w = padded.width + 2 * margin,
      h = padded.height + 2 * margin;
    const found = await ink(tree, rootTag, x, y, w, h, 2048, 2048);
    if (!found) return null;
    if (found.c0 > 0 && found.r0 > 0 && found.c1 < 2047 && found.r1 < 2047) {
      rough = { ...edges(found, x, y, w, h), cw: w / 2048, ch: h / 2048 };
      break;
    }
    margin *= 2;
  }
  {
    const x = rough.left - 2 * rough.cw,
      y = rough.top - 2 * rough.ch;
    const w = rough.right - rough.left + 4 * rough.cw,
      h = rough.bottom - rough.top + 4 * rough.ch;
    const found = await ink(tree, rootTag, x, y, w, h, 2048, 2048);
    rough = { ...edges(found, x, y, w, h), cw: w / 2048, ch: h / 2048 };
  }

  // Finely: strips three rough pixels either side of each edge, tiled along the edge.
  const across = 0.0005 / mmPerPx;
  // Along an edge 0.004 mm, or a 20,000th of the drawing when that is more.
  const along = Math.max(
    0.004 / mmPerPx,
    (Math.max(rough.right - rough.left, rough.bottom - rough.top) *
      Math.max(sx, sy)) /
      20000,
  );
  const strip = async (vertical, at, spread) => {
    const lo = at - 3 * spread,
      size = 6 * spread;
    const from = vertical
      ? rough.top - 3 * rough.ch
      : rough.left - 3 * rough.cw;
    const to = vertical
      ? rough.bottom + 3 * rough.ch
      : rough.right + 3 * rough.cw;
    const scaleAcross = vertical ? sx : sy,
      scaleAlong = vertical ? sy : sx;
    const cells = Math.ceil(size / (across / scaleAcross));
    const rows = Math.max(64, Math.floor(4e6 / cells)); // tiles of about 4 million pixels
    const length = (rows * along) / scaleAlong;
    let min = Infinity,
      max = -Infinity;
    for (let start = from; start < to; start += length) {
      const span = Math.min(length, to - start);
      const count = Math.max(1, Math.ceil((span / length) * rows));
      const found = vertical
        ? await ink(tree, rootTag, lo, start, size, span, cells, count)
        : await ink(tree, rootTag, start, lo, span, size, count, cells);
      if (!found) continue;
      const e = vertical
        ? edges(found, lo, start, size, span)
        : edges(found, start, lo, span, size);
      min = Math.min(min, vertical ? e.left : e.top);
      max = Math.max(max, vertical ? e.right : e.bottom);
    }
    return { min, max };
  };
  const left = (await strip(true, rough.left, rough.cw)).min;
  const right = (await strip(true, rough.right, rough.cw)).max;
  const top = (await strip(false, rough.top, rough.ch)).min;
  const bottom = (await strip(false, rough.bottom, rough.ch)).max;
  return {
    width: (right - left) * sx * mmPerPx,
    height: (bottom - top) * sy * mmPerPx,
  };
}

for (const file of process.argv.slice(2)) {
  const found = await box(readFileSync(file));
  console.log(
    basename(file),
    found
      ? `${found.width.toFixed(4)} ${found.height.toFixed(4)}`
      : "nothing painted",
  );
}
