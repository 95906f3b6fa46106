// Move snapping with smart guides: a dragged selection snaps its edges and centre to other
// parts, the bed and the origin, centres itself between neighbours or repeats their spacing,
// and otherwise snaps its reference point to the grid. Called on every pointer move of a drag.
import { roundTo, type Vec3 } from "./transform";

export interface Box {
  min: Vec3;
  max: Vec3;
}

export type SnapKind = "edge" | "center" | "spacing";

export interface Snap {
  axis: number;
  kind: SnapKind;
  /** The other box's index, or null for the bed and the origin. */
  other: number | null;
}

export interface Guide {
  axis: number;
  from: Vec3;
  to: Vec3;
}

export interface Gap {
  axis: number;
  from: Vec3;
  to: Vec3;
  length: number;
  equal: boolean;
}

export interface SnapResult {
  delta: Vec3;
  guides: Guide[];
  snaps: Snap[];
  gaps: Gap[];
}

interface Candidate {
  shift: number;
  kind: SnapKind;
  other: number | null;
  /** For spacing: the pairs whose gaps are made equal, as [left box, right box] (-1 for mine). */
  pairs?: [number, number][];
}

const GUIDE_MARGIN = 8;
const center = (b: Box, u: number) => (b.min[u]! + b.max[u]!) / 2;

function shifted(box: Box, delta: readonly number[]): Box {
  return {
    min: box.min.map((v, i) => v + delta[i]!) as Vec3,
    max: box.max.map((v, i) => v + delta[i]!) as Vec3,
  };
}

/** Overlap of two boxes on an axis. */
const overlap = (a: Box, b: Box, v: number) => Math.min(a.max[v]!, b.max[v]!) - Math.max(a.min[v]!, b.min[v]!);

/** The nearest neighbours of `me` on axis u, on its low and high sides. */
function neighbours(me: Box, others: readonly Box[], u: number, tolerance: number, skip = -1) {
  const v = u === 0 ? 1 : 0;
  let low = -1;
  let high = -1;
  others.forEach((o, i) => {
    if (i === skip || overlap(me, o, v) <= 0.000001) return;
    if (o.max[u]! <= me.min[u]! + tolerance && center(o, u) < center(me, u)) {
      if (low < 0 || o.max[u]! > others[low]!.max[u]!) low = i;
    } else if (o.min[u]! >= me.max[u]! - tolerance && center(o, u) > center(me, u)) {
      if (high < 0 || o.min[u]! < others[high]!.min[u]!) high = i;
    }
  });
  return { low, high };
}

function candidates(me: Box, others: readonly Box[], u: number, tolerance: number): Candidate[] {
  const out: Candidate[] = [];
  const mine = [me.min[u]!, center(me, u), me.max[u]!];
  // Only shifts within reach become candidates: a drag calls this for every part on every move.
  others.forEach((o, i) => {
    const theirs = [o.min[u]!, center(o, u), o.max[u]!];
    for (const m of mine)
      for (let k = 0; k < 3; k++) {
        const shift = theirs[k]! - m;
        if (Math.abs(shift) <= tolerance) out.push({ shift, kind: k === 1 ? "center" : "edge", other: i });
      }
  });
  if (u === 2) out.push({ shift: -me.min[2], kind: "edge", other: null });
  else out.push({ shift: -center(me, u), kind: "center", other: null });
  if (u === 2) return out;
  const { low, high } = neighbours(me, others, u, tolerance);
  const width = me.max[u]! - me.min[u]!;
  if (low >= 0 && high >= 0) {
    const l = others[low]!;
    const h = others[high]!;
    if (h.min[u]! - l.max[u]! >= width)
      out.push({
        shift: (l.max[u]! + h.min[u]!) / 2 - center(me, u),
        kind: "spacing",
        other: low,
        pairs: [
          [low, -1],
          [-1, high],
        ],
      });
  }
  if (low >= 0) {
    const l = others[low]!;
    const further = neighbours(l, others, u, tolerance, low).low;
    if (further >= 0) {
      const gap = l.min[u]! - others[further]!.max[u]!;
      out.push({
        shift: l.max[u]! + gap - me.min[u]!,
        kind: "spacing",
        other: low,
        pairs: [
          [further, low],
          [low, -1],
        ],
      });
    }
  }
  if (high >= 0) {
    const h = others[high]!;
    const further = neighbours(h, others, u, tolerance, high).high;
    if (further >= 0) {
      const gap = others[further]!.min[u]! - h.max[u]!;
      out.push({
        shift: h.min[u]! - gap - me.max[u]!,
        kind: "spacing",
        other: high,
        pairs: [
          [-1, high],
          [high, further],
        ],
      });
    }
  }
  return out;
}

function gapBetween(a: Box, b: Box, u: number, equal: boolean): Gap {
  const v = u === 0 ? 1 : 0;
  const mid = (w: number) => (Math.max(a.min[w]!, b.min[w]!) + Math.min(a.max[w]!, b.max[w]!)) / 2;
  const from = [0, 0, 0] as Vec3;
  const to = [0, 0, 0] as Vec3;
  from[u] = a.max[u]!;
  to[u] = b.min[u]!;
  from[v] = to[v] = mid(v);
  from[2] = to[2] = mid(2);
  return { axis: u, from, to, length: roundTo(b.min[u]! - a.max[u]!, 3), equal };
}

/** The moved parts' delta after snapping, with the guides, snaps and gaps to show. */
export function snapMove(
  box: Box,
  delta: readonly number[],
  axes: readonly boolean[],
  others: readonly Box[],
  tolerance: number,
  grid: number,
  reference: readonly number[],
): SnapResult {
  const out: SnapResult = { delta: [delta[0]!, delta[1]!, delta[2]!], guides: [], snaps: [], gaps: [] };
  if (grid <= 0) return out;
  const chosen: (Candidate | null)[] = [null, null, null];
  for (let u = 0; u < 3; u++) {
    if (!axes[u]) continue;
    const me = shifted(box, out.delta);
    let best: Candidate | null = null;
    for (const c of candidates(me, others, u, tolerance)) {
      if (Math.abs(c.shift) > tolerance) continue;
      if (
        !best ||
        Math.abs(c.shift) < Math.abs(best.shift) - 0.000000001 ||
        (Math.abs(Math.abs(c.shift) - Math.abs(best.shift)) <= 0.000000001 &&
          c.kind === "center" &&
          best.kind === "edge")
      )
        best = c;
    }
    if (best) {
      out.delta[u] = roundTo(out.delta[u]! + best.shift, 6);
      out.snaps.push({ axis: u, kind: best.kind, other: best.other });
      chosen[u] = best;
    } else {
      const at = reference[u]! + delta[u]!;
      out.delta[u] = roundTo(Math.round(at / grid) * grid - reference[u]!, 6);
    }
  }
  const me = shifted(box, out.delta);
  for (let u = 0; u < 3; u++) {
    const c = chosen[u];
    if (!c || c.kind === "spacing") continue;
    const union =
      c.other === null
        ? me
        : {
            min: me.min.map((v, i) => Math.min(v, others[c.other!]!.min[i]!)) as Vec3,
            max: me.max.map((v, i) => Math.max(v, others[c.other!]!.max[i]!)) as Vec3,
          };
    const along = u === 2 ? 0 : u === 0 ? 1 : 0;
    const coordinate = (() => {
      const mine = [me.min[u]!, center(me, u), me.max[u]!];
      if (c.other === null) return u === 2 ? 0 : 0;
      const o = others[c.other]!;
      const theirs = [o.min[u]!, center(o, u), o.max[u]!];
      for (const m of mine) for (const t of theirs) if (Math.abs(m - t) <= 0.000001) return t;
      return mine[0]!;
    })();
    const from = [0, 0, 0] as Vec3;
    const to = [0, 0, 0] as Vec3;
    from[u] = to[u] = coordinate;
    from[along] = union.min[along]! - GUIDE_MARGIN;
    to[along] = union.max[along]! + GUIDE_MARGIN;
    const rest = 3 - u - along;
    from[rest] = to[rest] = u === 2 ? center(me, rest) : Math.max(0, me.min[2]);
    out.guides.push({ axis: u, from, to });
  }
  for (const u of [0, 1]) {
    if (!axes[u]) continue;
    const c = chosen[u];
    const boxAt = (i: number) => (i < 0 ? me : others[i]!);
    if (c?.kind === "spacing" && c.pairs) {
      for (const [a, b] of c.pairs) out.gaps.push(gapBetween(boxAt(a), boxAt(b), u, true));
      continue;
    }
    const { low, high } = neighbours(me, others, u, 0);
    const lowGap = low >= 0 ? me.min[u]! - others[low]!.max[u]! : Infinity;
    const highGap = high >= 0 ? others[high]!.min[u]! - me.max[u]! : Infinity;
    const gap =
      lowGap <= highGap
        ? low >= 0
          ? gapBetween(others[low]!, me, u, false)
          : null
        : gapBetween(me, others[high]!, u, false);
    if (gap && gap.length > 0.005 && gap.length < 500) out.gaps.push(gap);
  }
  return out;
}
