// @vitest-environment happy-dom
// The panel's order at a design's first model, against a stand-in stage and loader: when the
// stage is made, when the bytes reach the loader, and when the stage may draw.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PreparedModel } from "../../model/types";

const events: string[] = [];

vi.mock("../stage/stage", () => ({
  ViewportStage: class {
    constructor() {
      events.push("stage made");
    }
    // As the stage's: made uncovered, and a call that changes nothing is nothing.
    private covered = false;
    cover(on: boolean) {
      if (on === this.covered) return;
      this.covered = on;
      events.push(on ? "covered" : "uncovered");
    }
    warm() {
      events.push("programs linked ahead");
    }
    show() {
      events.push("shown");
      return null;
    }
    clear() {}
    onOrientation() {
      return () => {};
    }
    onHover() {
      return () => {};
    }
    tools = { onFrame: () => () => {}, handleObstacles: () => [] };
    projection() {}
    setView() {}
    bed() {}
    highlight() {}
    look() {}
    model() {
      return null;
    }
    dispose() {}
  },
}));

let settle: { resolve(p: PreparedModel): void; reject(e: Error): void } | null = null;
vi.mock("../../model/loader", () => ({
  ModelLoader: class {
    warm() {}
    load() {
      events.push("bytes to the worker");
      return new Promise<PreparedModel>((resolve, reject) => (settle = { resolve, reject }));
    }
    dispose() {}
    cancel() {}
  },
}));

vi.mock("../../graphics/state", () => ({ graphics: () => ({}) }));

const { ViewportPanel } = await import("./ViewportPanel");

const prepared = {
  model: { palette: [], objects: [], features: [], regions: [] },
  parts: [],
  bounds: { min: [0, 0, 0], max: [1, 1, 1], center: [0.5, 0.5, 0.5], radius: 1 },
} as unknown as PreparedModel;

function reader() {
  let answer: { resolve(b: ArrayBuffer): void; reject(e: unknown): void } | null = null;
  const client = {
    mesh: vi.fn(() => new Promise<ArrayBuffer>((resolve, reject) => (answer = { resolve, reject }))),
  };
  return { client, answer: () => answer! };
}

const turn = () => act(() => new Promise((next) => setTimeout(next, 0)));

beforeEach(() => {
  events.length = 0;
  settle = null;
});
afterEach(cleanup);

describe("the viewport panel at a design's first model", () => {
  it("hands the bytes to the worker before it makes the stage, which links its programs meanwhile and draws nothing until the model is shown", async () => {
    const { client, answer } = reader();
    render(<ViewportPanel client={client} projectId="d" revision="r1" covered={false} storage={null} />);
    await turn();
    expect(events).toEqual([]);
    answer().resolve(new ArrayBuffer(8));
    await turn();
    expect(events).toEqual(["bytes to the worker", "stage made", "covered", "programs linked ahead"]);
    settle!.resolve(prepared);
    await turn();
    expect(events.slice(4)).toEqual(["shown", "uncovered"]);
  });

  it("makes the stage and lets it draw when the model cannot be read", async () => {
    const { client, answer } = reader();
    render(<ViewportPanel client={client} projectId="d" revision="r1" covered={false} storage={null} />);
    await turn();
    answer().reject("That design is no longer on this computer.");
    await turn();
    expect(events).toEqual(["stage made"]);
    expect(screen.getByRole("alert").textContent).toBe("That design is no longer on this computer.");
  });

  it("makes no stage while the view is covered and there is no design", async () => {
    const { client } = reader();
    const { rerender } = render(
      <ViewportPanel client={client} projectId={null} revision={null} covered storage={null} />,
    );
    await turn();
    expect(events).toEqual([]);
    rerender(<ViewportPanel client={client} projectId="d" revision={null} covered={false} storage={null} />);
    await turn();
    expect(events).toEqual(["stage made"]);
  });

  it("keeps drawing a view that has drawn already while its first model loads", async () => {
    const { client, answer } = reader();
    const { rerender } = render(
      <ViewportPanel client={client} projectId="d" revision={null} covered={false} storage={null} />,
    );
    await turn();
    events.length = 0;
    rerender(<ViewportPanel client={client} projectId="d" revision="r1" covered={false} storage={null} />);
    await turn();
    answer().resolve(new ArrayBuffer(8));
    await turn();
    settle!.resolve(prepared);
    await turn();
    expect(events).toEqual(["bytes to the worker", "shown"]);
  });
});
