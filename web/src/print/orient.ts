// The Orientation section's words and numbers: the object as it stands now, up to three other
// ways to put it on the bed with their differences, and the preview that shows one of them: the
// saved model in a neutral colour with a ghost of the object turned.
import type { DecodedModel, PreparedModel, PreparedPart, Vec3 } from "../model/types";
import { areaText, lengthText } from "./measure";
import { clean, faceWording, fromEuler, placeTurned, type Candidate, type Transform } from "./placement";
import type { OverlaySpec } from "./overlay";

export const NEUTRAL_PREVIEW = "#8c9693";
export const SEVERAL_OBJECTS_NOTE = "Turns the chosen print object only; each prints on its own.";
export const ALREADY_BEST = "It’s already the best way up.";

const still = (c: Candidate) => c.rotate.every((v) => v === 0);

/** The face wording of a candidate: "as it is" … "onto its right side", else "onto a slanted face". */
export const candidateWording = (c: Candidate) => faceWording(c.down) ?? "onto a slanted face";

export interface Difference {
  text: string;
  good: boolean;
}

/** "−{area}" or "+{area}" against now, only from 1 mm² on; `better` says which sign is good. */
function difference(now: number, then: number, better: "less" | "more"): Difference | null {
  const d = then - now;
  if (Math.abs(d) < 1) return null;
  return { text: `${d < 0 ? "−" : "+"}${areaText(Math.abs(d))}`, good: better === "less" ? d < 0 : d > 0 };
}

export interface Way {
  candidate: Candidate;
  wording: string;
  title: string;
  best: boolean;
  label: string;
  overhang: string;
  overhangChange: Difference | null;
  contact: string;
  contactChange: Difference | null;
  height: string;
}

export interface Orientations {
  /** "Now: …", or null when no candidate is the current orientation. */
  now: string | null;
  alreadyBest: boolean;
  ways: Way[];
}

/** The section's lines from the back end's candidates, best first. */
export function orientations(candidates: readonly Candidate[]): Orientations {
  const now = candidates.find(still) ?? null;
  const best = candidates[0] ?? null;
  const ways = candidates
    .filter((c) => !still(c))
    .slice(0, 3)
    .map((c): Way => {
      const wording = candidateWording(c);
      const isBest = c === best;
      return {
        candidate: c,
        wording,
        title: wording.charAt(0).toUpperCase() + wording.slice(1),
        best: isBest,
        label: `Apply: ${wording}${isBest ? " (best)" : ""}`,
        overhang: areaText(c.overhangArea),
        overhangChange: now ? difference(now.overhangArea, c.overhangArea, "less") : null,
        contact: areaText(c.bedContactArea),
        contactChange: now ? difference(now.bedContactArea, c.bedContactArea, "more") : null,
        height: lengthText(c.height),
      };
    });
  return {
    now: now
      ? `Now: ${areaText(now.overhangArea)} of overhangs · ${areaText(now.bedContactArea)} touching the bed · ${lengthText(now.height)} tall`
      : null,
    alreadyBest: !!best && still(best),
    ways,
  };
}

/** Where a candidate puts the object: turned about its centre, centred as before, on the bed. */
export const candidateMove = (model: DecodedModel, object: number, c: Candidate): Transform | null =>
  placeTurned(model, object, clean(fromEuler(c.rotate)));

/** A transform as a column-major 4 × 4 matrix, as the viewport's ghosts take it. */
export function ghostMatrix({ r, t }: Transform): number[] {
  return [r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, t[0], t[1], t[2], 1];
}

/** The preview overlay: every triangle of the shown model in the neutral colour. */
export function previewSpec(model: DecodedModel, neutral: string, accent: string, wording: string): OverlaySpec {
  return {
    title: "Preview",
    values: model.regions.map((r) => new Uint8Array(r.indices.length / 3).fill(1)),
    ramp: [{ value: 1, color: neutral }],
    legend: [
      { color: neutral, label: "As it is now" },
      { color: accent, label: `Turned ${wording}` },
    ],
  };
}

/** One object of the model as a drawing-ready ghost in one colour, flat-shaded. */
export function objectGhost(model: DecodedModel, object: number, colour: string): PreparedModel | null {
  const positions: number[] = [];
  const normals: number[] = [];
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const region of model.regions) {
    if (region.object !== object) continue;
    const p = region.positions;
    const ix = region.indices;
    for (let t = 0; t < ix.length; t += 3) {
      const [a, b, c] = [ix[t]! * 3, ix[t + 1]! * 3, ix[t + 2]! * 3];
      const u = [p[b]! - p[a]!, p[b + 1]! - p[a + 1]!, p[b + 2]! - p[a + 2]!];
      const v = [p[c]! - p[a]!, p[c + 1]! - p[a + 1]!, p[c + 2]! - p[a + 2]!];
      const n = [u[1]! * v[2]! - u[2]! * v[1]!, u[2]! * v[0]! - u[0]! * v[2]!, u[0]! * v[1]! - u[1]! * v[0]!];
      const l = Math.hypot(n[0]!, n[1]!, n[2]!) || 1;
      for (const k of [a, b, c]) {
        for (let i = 0; i < 3; i++) {
          const x = p[k + i]!;
          positions.push(x);
          normals.push(n[i]! / l);
          if (x < min[i]!) min[i] = x;
          if (x > max[i]!) max[i] = x;
        }
      }
    }
  }
  if (!positions.length) return null;
  const count = positions.length / 3;
  const center: Vec3 = [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
  const radius = Math.hypot(max[0] - center[0], max[1] - center[1], max[2] - center[2]);
  const part: PreparedPart = {
    region: 0,
    positions: new Float32Array(positions),
    normals: new Float32Array(normals),
    index: Uint32Array.from({ length: count }, (_, i) => i),
    groups: [{ start: 0, count, filament: 0 }],
    order: null,
    min,
    max,
    center,
    radius,
    volume: 0,
    centroid: center,
    bvh: { version: 1, roots: [], indirectBuffer: new Uint32Array(0) },
  };
  return {
    model: {
      palette: [{ id: "ghost", name: "Ghost", color: colour }],
      objects: [{ name: "" }],
      features: [],
      regions: [],
    },
    parts: [part],
    bounds: { min, max, center, radius },
  };
}
