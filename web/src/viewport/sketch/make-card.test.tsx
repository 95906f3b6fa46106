// @vitest-environment happy-dom
import { act, cleanup, render, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createStore } from "zustand/vanilla";
import { afterEach, describe, expect, it } from "vitest";
import { box } from "../../testing/features";
import { testPage, testView } from "../../testing/page";
import { DEFAULT_FRAME } from "../../model/frame";
import { SketchLayer } from "./SketchLayer";
import { DEFAULT_MAKE, type MakeSettings } from "./make";
import { initial, type SketchState, type SketchTool } from "./sketch-tool";

afterEach(cleanup);

/** The card over a sketch in `make` whose settings change as the card asks; the changes are kept. */
function setup(make: Partial<MakeSettings>, below = 0) {
  const page = testPage();
  page.workbench.applyProjectView(
    testView("p1", { recipe: { version: 3, title: "T", features: [box("box")] }, revision: "r1", revisionNumber: 1 }),
    false,
  );
  page.workbench.store.setState({ tool: "sketch" });
  const state = createStore<SketchState>(() => ({
    ...initial("rectangle", { ...DEFAULT_MAKE, ...make }),
    phase: "make",
    plane: DEFAULT_FRAME,
    closed: true,
    part: { id: "part2", name: "Part 2" },
    below,
  }));
  const changes: Partial<MakeSettings>[] = [];
  const sketch = {
    state,
    setMake: (change: Partial<MakeSettings>) => {
      changes.push(change);
      state.setState({ make: { ...state.getState().make, ...change } });
    },
    back: () => {},
    makePart: () => {},
  } as unknown as SketchTool;
  const { container } = render(<SketchLayer sketch={sketch} workbench={page.workbench} />);
  return { card: within(container).getByRole("dialog", { name: "Make Part 2" }), changes, state };
}

const groups = (card: HTMLElement) =>
  within(card)
    .queryAllByRole("radiogroup")
    .map((g) => g.getAttribute("aria-label"));
const checked = (card: HTMLElement, group: string) =>
  within(within(card).getByRole("radiogroup", { name: group }))
    .getAllByRole("radio")
    .filter((r) => r.getAttribute("aria-checked") === "true")
    .map((r) => r.textContent);

describe("the make card's rows", () => {
  it.each<[string, Partial<MakeSettings>, number, string[], string[]]>([
    [
      "a solid: its height, then the top and bottom rims",
      {},
      0,
      ["Make", "Solid or hole", "Top rim", "Bottom rim"],
      ["Height"],
    ],
    ["a hole: its depth and no rims", { op: "cut" }, 0, ["Make", "Solid or hole"], ["Hole depth"]],
    [
      "a revolve: what it turns about, and no height",
      { kind: "revolve" },
      0,
      ["Make", "Solid or hole", "Turn about"],
      [],
    ],
  ])("%s", (_, make, below, radiogroups, fields) => {
    const { card } = setup(make, below);
    expect(groups(card)).toEqual(radiogroups);
    expect(
      within(card)
        .queryAllByRole("spinbutton")
        .map((f) => f.getAttribute("aria-label")),
    ).toEqual(fields);
  });

  it.each<[string, Partial<MakeSettings>, number, string, boolean, string | null]>([
    ["about the left edge, nothing below the bed", { kind: "revolve" }, 0, "Left edge", false, null],
    ["while picking", { kind: "revolve", picking: true }, 0, "Click one…", false, null],
    [
      "about a picked edge, reaching below the bed",
      { kind: "revolve", axis: { kind: "edge", index: 1 } },
      7.5,
      "Picked edge",
      true,
      "Turned where it was drawn, it would reach 7.5 mm below the bed",
    ],
    [
      "picking another edge, below the bed",
      { kind: "revolve", axis: { kind: "edge", index: 1 }, picking: true },
      2,
      "Click one…",
      false,
      "Turned where it was drawn, it would reach 2 mm below the bed",
    ],
  ])("turning %s", (_, make, below, chosen, again, rest) => {
    const { card } = setup(make, below);
    expect(checked(card, "Turn about")).toEqual([chosen]);
    expect(within(card).queryByRole("button", { name: "Pick another edge" }) !== null).toBe(again);
    const box = within(card).queryByRole("checkbox", { name: "Rest it on the bed" });
    expect(box?.closest("label")?.getAttribute("data-tip-detail") ?? null).toBe(rest);
  });
});

describe("the make card's length field", () => {
  it.each<[string, Partial<MakeSettings>, string, string]>([
    ["a solid", {}, "Height", "Height"],
    ["a hole", { op: "cut" }, "Depth", "Hole depth"],
  ])("reads its short label for %s and keeps its full name", (_, make, shown, named) => {
    const { card } = setup(make, 0);
    const field = within(card).getByRole("spinbutton", { name: named });
    expect(field.closest("label")!.querySelector("span")!.textContent).toBe(shown);
  });
});

describe("the make card's changes", () => {
  it("picks an edge, takes back the left edge, and picks another once one is picked", async () => {
    const user = userEvent.setup();
    const { card, changes } = setup({ kind: "revolve" });
    await user.click(within(card).getByRole("radio", { name: "Pick an edge" }));
    expect(changes).toEqual([{ picking: true }]);
    await user.click(within(card).getByRole("radio", { name: "Left edge" }));
    expect(changes.at(-1)).toEqual({ axis: { kind: "left" }, picking: false });
    const { card: picked, changes: more } = setup({ kind: "revolve", axis: { kind: "edge", index: 0 } }, 3);
    await user.click(within(picked).getByRole("button", { name: "Pick another edge" }));
    await user.click(within(picked).getByRole("checkbox", { name: "Rest it on the bed" }));
    expect(more).toEqual([{ picking: true }, { rest: false }]);
  });

  it("fillets the top rim at its default size, then resizes it", async () => {
    const user = userEvent.setup();
    const { card, changes } = setup({});
    await user.click(
      within(within(card).getByRole("radiogroup", { name: "Top rim" })).getByRole("radio", { name: "Fillet" }),
    );
    expect(changes).toEqual([{ edges: { top: { kind: "fillet", size: 1 } } }]);
    const radius = within(card).getByRole("spinbutton", { name: "Top rim radius" });
    await user.clear(radius);
    await user.type(radius, "2.5");
    expect(changes.at(-1)).toEqual({ edges: { top: { kind: "fillet", size: 2.5 } } });
  });

  it("refuses a rim that leaves no room and marks a size taller than the part", async () => {
    const user = userEvent.setup();
    const { card, changes } = setup({ height: 1, edges: { top: { kind: "fillet", size: 1 } } });
    const bottom = within(within(card).getByRole("radiogroup", { name: "Bottom rim" })).getByRole("radio", {
      name: "Chamfer",
    });
    expect(bottom.getAttribute("aria-disabled")).toBe("true");
    expect(bottom.getAttribute("data-tip-detail")).toBe("No room: the top rim takes the whole height");
    await user.click(bottom);
    expect(changes).toEqual([]);
    const radius = within(card).getByRole("spinbutton", { name: "Top rim radius" });
    await user.clear(radius);
    await user.type(radius, "1.5");
    expect(radius.getAttribute("aria-invalid")).toBe("true");
    expect(radius.getAttribute("data-tip")).toBe(
      "The top and bottom rims together can be at most the height, 1.00 mm.",
    );
    expect(changes.filter((c) => c.edges?.top?.size === 1.5)).toEqual([]);
  });

  it("leaves out the rims' rows when the solid becomes a hole", () => {
    const { card, state } = setup({});
    act(() => state.setState({ make: { ...state.getState().make, op: "cut" } }));
    expect(groups(card)).toEqual(["Make", "Solid or hole"]);
  });
});
