import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { LIBRARY } from "../recipe/library";
import { renderPicture, type Picture, type PieceLimit } from "./picture";
import { pictureScene, pictureWork } from "./pictures";
import { SliceRunner, type Piece } from "./slices";

/** A fake job: pieces with their true cost in ms, which the fake clock advances by when the
 * piece runs. */
type FakePiece = Piece & { ms: number };

function* fakeWork(clock: { t: number }, pieces: readonly FakePiece[]): Generator<Piece, number> {
  for (const { ms, ...piece } of pieces) {
    yield piece;
    clock.t += ms;
  }
  return pieces.length;
}

/** `n` pieces of a kind at `perUnit` ms a unit, the units cycling through `units`. */
const run = (kind: string, n: number, units: number[], perUnit: number): FakePiece[] =>
  Array.from({ length: n }, (_, i) => {
    const u = units[i % units.length]!;
    return { kind, units: u, ms: u * perUnit };
  });

const scene = (ms: number): FakePiece => ({ kind: "scene", units: 1, first: true, ms });

describe("the slice runner", () => {
  it.each<[string, FakePiece[][]]>([
    ["many small pieces", [run("fill", 200, [1000], 0.0003)]],
    ["pieces of varied size", [run("fill", 120, [10, 40_000, 3000, 65_000], 0.00001)]],
    [
      "jobs of several kinds, each opened by a scene of unknown cost",
      Array.from({ length: 12 }, (_, j) => [
        scene(0.3 + (j % 5) * 1.7),
        ...run("fill", 8 + j, [65_536, 20_000], 0.000008),
        ...run("lines", 5, [4096, 900], 0.00009),
        { kind: "encode", units: 1, ms: 0.6 },
      ]),
    ],
    // Eleven pieces of 1 ms fill a slice to 11 ms; the twelfth costs 30% more.
    ["a kind that grows dearer per unit", [[...run("fill", 11, [1000], 0.001), ...run("fill", 20, [1000], 0.0013)]]],
    // The first scene was cheap; the next one, announced with 2.5 ms left, is not.
    [
      "a dear scene after a cheap one, late in the slice",
      [
        [scene(0.5), ...run("fill", 9, [1000], 0.001)],
        [scene(5), ...run("fill", 9, [1000], 0.001)],
      ],
    ],
    ["a slow piece among quick ones", [run("edges", 60, [512], 0.001), [scene(11.5)], run("edges", 60, [512], 0.001)]],
  ])("never runs a slice past its budget: %s", (_, jobs) => {
    const clock = { t: 0 };
    const runner = new SliceRunner<number>(12, () => clock.t);
    const finished: (number | null)[] = [];
    for (const pieces of jobs) runner.add({ work: fakeWork(clock, pieces), done: (n) => finished.push(n) });
    const slices: number[] = [];
    while (runner.pending && slices.length < 10_000) slices.push(runner.runSlice());
    expect(finished).toEqual(jobs.map((j) => j.length));
    expect(Math.max(...slices)).toBeLessThanOrEqual(12);
    // Slices are filled, not cut short: the work needs few more slices than its sum of time.
    const work = jobs.flat().reduce((s, p) => s + p.ms, 0);
    expect(slices.length).toBeLessThanOrEqual(Math.ceil(work / 6) + jobs.length + 4);
  });

  it("gives a job that throws none and goes on with the next", () => {
    const clock = { t: 0 };
    const runner = new SliceRunner<number>(12, () => clock.t);
    const finished: (number | null)[] = [];
    function* broken(): Generator<Piece, number> {
      yield { kind: "fill", units: 1 };
      throw new Error("bad mesh");
    }
    runner.add({ work: broken(), done: (n) => finished.push(n) });
    runner.add({ work: fakeWork(clock, run("fill", 3, [1], 1)), done: (n) => finished.push(n) });
    while (runner.pending) runner.runSlice();
    expect(finished).toEqual([null, 3]);
  });
});

const digest = (p: Picture) => createHash("sha256").update(p.data).digest("hex");

describe("pictures drawn in pieces", () => {
  it("come out the same drawn in turns, in pieces of any size, as each drawn at once", () => {
    // Scenes of one mesh and of several (the lidded box's walls and lid, the hinge's leaves),
    // made in turns too.
    const ids = ["badge", "spring", "engraved-text", "thread-hole", "lidded-box", "hinge"];
    const items = ids.map((id) => LIBRARY.find((i) => i.id === id)!);
    const whole = items.map((item) => digest(renderPicture(pictureScene(item, item.variant ?? null))));
    // Pieces of one unit, of a few, of sizes that change from piece to piece, and whole ones;
    // each drawing keeps its own buffers while another is under way.
    let n = 0;
    const limits: PieceLimit[] = [
      () => 1,
      () => 7,
      (_, most) => (n++ % 5) * most * 0.3,
      (_, most) => most,
      () => 3,
      (_, most) => most / 2,
    ];
    const works = items.map((item, i) => pictureWork(item, item.variant ?? null, limits[i]));
    const out: (string | null)[] = items.map(() => null);
    for (let live = works.length; live;) {
      live = 0;
      works.forEach((w, i) => {
        if (out[i]) return;
        const r = w.next();
        if (r.done) out[i] = digest(r.value);
        else live++;
      });
    }
    expect(out).toEqual(whole);
  });
});
