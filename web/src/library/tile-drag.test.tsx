// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Recipe } from "../recipe/types";
import { testPage, testView, WithPage } from "../testing/page";
import type { DragOptions, LibraryDrop } from "../viewport/tools/library-drop";
// Loaded up front: a click adds a shape and reveals it through this module, whose first load
// could otherwise end after the test's page is torn down.
import "../viewport/reveal";
import type { EditIntent } from "../workbench/pipeline";
import { ShapesPanel, TILE_TIP_DELAY } from "./ShapesPanel";

afterEach(cleanup);

const RECIPE: Recipe = {
  version: 3,
  title: "Test",
  features: [{ id: "base", op: "add", shape: { kind: "box", size: [10, 10, 10] } }],
};

function setup(narrow = false) {
  const page = testPage();
  page.workbench.applyProjectView(testView("p1", { recipe: RECIPE, revision: "r1", revisionNumber: 1 }), false);
  page.workbench.store.setState({ settings: {} as never });
  const edits: EditIntent[] = [];
  page.workbench.applyEdit = (intent) => {
    edits.push(intent);
    return true;
  };
  const calls: string[] = [];
  const drags: DragOptions[] = [];
  const fake = {
    point: (item: { id: string } | null) => calls.push(`point ${item?.id ?? "none"}`),
    start: (item: { id: string }, _v: unknown, _at: unknown, options: DragOptions) => {
      calls.push(`start ${item.id}`);
      drags.push(options);
    },
    workplaneSpot: () => null,
  };
  page.workbench.viewport.library.current = fake as unknown as LibraryDrop;
  const view = render(
    <WithPage page={page}>
      <div className="panel">
        <ShapesPanel narrow={narrow} />
      </div>
    </WithPage>,
  );
  const tile = view.container.querySelector<HTMLElement>('.tile[data-item="box"]')!;
  return { page, edits, calls, drags, tile };
}

const move = (x: number, y: number) =>
  window.dispatchEvent(new PointerEvent("pointermove", { clientX: x, clientY: y }));
const release = (x: number, y: number) =>
  window.dispatchEvent(new PointerEvent("pointerup", { clientX: x, clientY: y, button: 0 }));

describe("pressing a library tile", () => {
  it.each([
    ["a press that stays within 5 px is a click", [3, 2], 1, [], 0],
    ["moving 5 px starts a drag, and its click adds nothing", [5, 0], 0, ["start box"], 0],
    ["a press of another button is no drag", [40, 0], 1, [], 2],
  ] as [string, [number, number], number, string[], number][])("%s", (_, [dx, dy], added, started, button) => {
    const { edits, calls, tile } = setup();
    fireEvent.pointerDown(tile, { clientX: 100, clientY: 100, button });
    move(100 + dx, 100 + dy);
    release(100 + dx, 100 + dy);
    fireEvent.click(tile);
    expect(edits).toHaveLength(added);
    expect(calls.filter((c) => c.startsWith("start"))).toEqual(started);
  });

  it("clicks again as usual once a drag has ended", async () => {
    const { edits, tile } = setup();
    fireEvent.pointerDown(tile, { clientX: 100, clientY: 100, button: 0 });
    move(120, 100);
    release(120, 100);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    fireEvent.click(tile);
    expect(edits.map((e) => e.label)).toEqual(["Add a box"]);
  });

  it("points the view at the tile's item while the pointer is over it", () => {
    const { calls, tile } = setup();
    fireEvent.pointerEnter(tile);
    fireEvent.pointerLeave(tile);
    expect(calls).toEqual(["point box", "point none"]);
  });

  it("closes the narrow window's drawer once the drag leaves it, and after a drop", () => {
    const { page, drags, tile } = setup(true);
    const panel = tile.closest<HTMLElement>(".panel")!;
    panel.getBoundingClientRect = () => ({ left: 0, top: 0, right: 300, bottom: 800 }) as DOMRect;
    const drawer = () => page.workbench.store.getState().drawer;
    const rows: [string, () => void, boolean][] = [
      ["over the drawer", () => drags[0]!.moved!(150, 400), true],
      ["past its edge", () => drags[0]!.moved!(301, 400), false],
      ["dropped", () => drags[0]!.dropped!(), false],
    ];
    fireEvent.pointerDown(tile, { clientX: 100, clientY: 100, button: 0 });
    move(130, 100);
    for (const [what, run, open] of rows) {
      page.workbench.store.setState({ drawer: true });
      run();
      expect(drawer(), what).toBe(open);
    }
  });
});

describe("the tile's tip", () => {
  const shown = () => document.querySelector<HTMLElement>(".tile-tip");

  it("shows after the pointer rests on the tile, with the how-to line, and leaving closes it", () => {
    vi.useFakeTimers();
    try {
      const { tile } = setup();
      fireEvent.pointerEnter(tile, { pointerType: "mouse" });
      act(() => void vi.advanceTimersByTime(TILE_TIP_DELAY - 1));
      expect(shown()).toBeNull();
      act(() => void vi.advanceTimersByTime(1));
      expect(shown()?.textContent).toContain("Click: add beside the model · Drag: drop it on a face");
      expect(tile.getAttribute("aria-describedby")).toBe("tile-tip");
      fireEvent.pointerLeave(tile);
      expect(shown()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["scrolling the library", (tile: HTMLElement) => fireEvent.scroll(tile.closest(".shape-sections")!)],
    ["scrolling the panel that holds it", (tile: HTMLElement) => fireEvent.scroll(tile.closest(".panel")!)],
    ["pressing the tile", (tile: HTMLElement) => fireEvent.pointerDown(tile, { button: 2 })],
    ["Escape", (tile: HTMLElement) => fireEvent.keyDown(tile, { key: "Escape" })],
  ])("shows at once on keyboard focus and closes on %s", (_, close) => {
    const { tile } = setup();
    act(() => tile.focus());
    expect(shown()?.querySelector(".tip-label")?.textContent).toBe("Box");
    act(() => close(tile));
    expect(shown()).toBeNull();
  });

  it("says the reason in place of the how-to line on an unavailable hole", () => {
    const { page } = setup();
    act(() => page.workbench.store.setState({ recipe: { ...RECIPE, features: [] } }));
    const hole = document.querySelector<HTMLElement>('.tile[data-item="cylinder-hole"]')!;
    act(() => hole.focus());
    expect(shown()?.querySelector(".tile-tip-use")?.textContent).toBe(
      "Add a solid first: a hole needs material to cut.",
    );
  });
});

describe("the library's action tiles", () => {
  const extra = (id: string) => document.querySelector<HTMLElement>(`.tile[data-extra="${id}"]`)!;
  it.each([
    ["the drawing tile starts the SVG import", "svg", "Import an SVG drawing", "select", ["outline"]],
    ["the sketch tile starts the Sketch tool", "sketch", "Sketch an outline", "select", ["sketch"]],
    ["the sketch tile leaves a running Sketch tool on", "sketch", "Sketch an outline", "sketch", []],
  ] as const)("%s", (_, id, label, tool, started) => {
    const { page } = setup();
    const calls: string[] = [];
    page.files.addOutline = async () => (calls.push("outline"), true);
    page.workbench.viewport.sketch.current = { toggle: () => calls.push("sketch") } as never;
    page.workbench.store.setState({ tool });
    const tile = extra(id);
    expect(tile.getAttribute("aria-label")).toBe(label);
    fireEvent.click(tile);
    expect(calls).toEqual(started);
  });

  it.each([
    [
      "the drawing tile's tip",
      "svg",
      "SVG drawing…",
      "Extrude a drawing from an SVG file (a logo, an icon, a signature) into a part",
    ],
    [
      "the sketch tile's tip",
      "sketch",
      "Sketch…",
      "Draw an outline on the bed or the workplane, then raise or turn it into a part (K)",
    ],
  ])("%s", (_, id, name, tip) => {
    setup();
    expect(extra(id).textContent).toContain(name);
    expect(extra(id).dataset.tipDetail).toBe(tip);
    expect(extra(id).getAttribute("aria-disabled")).toBeNull();
  });

  it("both are unavailable with the edit pipeline's reason, and do nothing", () => {
    const { page } = setup();
    const calls: string[] = [];
    page.files.addOutline = async () => (calls.push("outline"), true);
    page.workbench.viewport.sketch.current = { toggle: () => calls.push("sketch") } as never;
    act(() => page.workbench.store.setState({ job: { kind: "export", status: "Exporting…" } }));
    for (const id of ["svg", "sketch"]) {
      expect(extra(id).getAttribute("aria-disabled")).toBe("true");
      expect(extra(id).dataset.tipDetail).toBe("Wait for the current task to finish.");
      fireEvent.click(extra(id));
    }
    expect(calls).toEqual([]);
  });
});

describe("the variant chip's title", () => {
  it.each([
    ["the box with lid on its push-fit lid", "lidded-box", null, "Lip of the box with lid: Push-fit lid"],
    [
      "the box with lid on its screw posts",
      "lidded-box",
      "M3 screw posts",
      "Screws of the box with lid: M3 screw posts",
    ],
    ["a gear", "gear", null, /^Style of the gear: /],
  ])("names %s", (_, id, pick, label) => {
    const { tile } = setup();
    const panel = tile.closest(".panel")!;
    const chip = () =>
      panel
        .querySelector<HTMLElement>(`.tile[data-item="${id}"]`)!
        .parentElement!.querySelector<HTMLElement>(".variant-chip")!;
    if (pick) {
      fireEvent.click(chip());
      fireEvent.click(
        document.querySelector<HTMLElement>(
          `[role=menuitemradio][aria-label^="${pick}"], [role=menuitemradio]:not([aria-checked=true])`,
        )!,
      );
    }
    expect(chip().getAttribute("aria-label")).toMatch(label);
  });
});
