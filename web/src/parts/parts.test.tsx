// @vitest-environment happy-dom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { findFeature } from "../recipe/tree";
import { testPage, testView, WithPage } from "../testing/page";
import type { EditIntent } from "../workbench/pipeline";
import { PartsList } from "./PartsList";
import { updateFeature } from "../recipe/tree";
import {
  type CachedSwatch,
  dropIndex,
  rangeSelection,
  rowSwatch,
  rowSwatches,
  sameShownRows,
  sameSwatches,
  treeRows,
} from "./rows";

afterEach(cleanup);

const box = (id: string, extra: object = {}) => ({
  id,
  op: "add",
  shape: { kind: "box", size: [10, 10, 10] },
  ...extra,
});
const RECIPE: Recipe = {
  version: 3,
  title: "Test",
  palette: [
    { id: "main", name: "Main", color: "#D28F61" },
    { id: "red", name: "Red", color: "#FF0000" },
  ],
  features: [
    box("base"),
    { id: "g", name: "Legs", op: "add", shape: { kind: "group", features: [box("a"), box("b"), box("c")] } },
    { id: "h", name: "Arms", op: "add", shape: { kind: "group", features: [box("d"), box("e")] } },
    box("lid", { color: "red" }),
  ],
};

describe("tree rows", () => {
  const all = treeRows(RECIPE, new Set(["g", "h"]));
  it.each([
    ["siblings in one group", "g/a", "g/c", ["g/a", "g/b", "g/c"]],
    ["backwards", "g/c", "g/b", ["g/b", "g/c"]],
    ["top level skips the groups' parts", "base", "lid", ["base", "g", "h", "lid"]],
    ["across two groups: only the clicked row", "g/b", "h/e", ["h/e"]],
    ["no anchor", null, "g/b", ["g/b"]],
  ])("Shift range: %s", (_, anchor, path, expected) => {
    expect(rangeSelection(all, anchor, path)).toEqual(expected);
  });

  it("shows the parts of expanded groups only", () => {
    expect(treeRows(RECIPE, new Set(["h"])).map((r) => r.path)).toEqual(["base", "g", "h", "h/d", "h/e", "lid"]);
  });

  it.each([
    ["below the next sibling", "g/a", "g/b", true, 1],
    ["above the last", "g/a", "g/c", false, 1],
    ["below the last", "g/a", "g/c", true, 2],
    ["onto itself", "g/a", "g/a", true, null],
    ["onto a row of another group", "g/a", "h/d", false, null],
    ["where it already is", "g/b", "g/c", false, null],
  ])("drop %s", (_, from, to, lower, expected) => {
    const row = (p: string) => all.find((r) => r.path === p)!;
    expect(dropIndex(row(from), row(to), lower)).toBe(expected);
  });
});

describe("rows kept while they show the same", () => {
  const open = new Set(["g", "h"]);
  const change = (path: string, extra: object) => (r: Recipe) => updateFeature(r, path, (f) => ({ ...f, ...extra }));
  it.each<[string, (r: Recipe) => Recipe, boolean]>([
    ["a part moved", change("g/b", { at: [5, 0, 0] }), true],
    ["a part resized", change("g/b", { shape: { kind: "box", size: [20, 10, 10] } }), true],
    ["a group's part resized", change("h/d", { shape: { kind: "box", size: [1, 1, 1] } }), true],
    ["a part renamed", change("g/b", { name: "Leg" }), false],
    ["a part's kind changed", change("base", { shape: { kind: "cylinder", size: [10, 10, 10] } }), false],
    ["a part made a hole", change("lid", { op: "cut" }), false],
    ["a part hidden", change("g/a", { hidden: true }), false],
    ["a part locked", change("g/a", { locked: true }), false],
    ["a part made a print object", change("base", { object: true }), false],
    ["a part removed", (r) => ({ ...r, features: r.features!.slice(1) }), false],
  ])("%s: %s", (_, edit, same) => {
    expect(sameShownRows(treeRows(RECIPE, open), treeRows(edit(RECIPE), open))).toBe(same);
  });

  it.each<[string, object, object, boolean]>([
    ["a polygon's sides, which name it", { kind: "polygon", sides: 3 }, { kind: "polygon", sides: 6 }, false],
    ["a polygon's size", { kind: "polygon", sides: 6, size: [1, 1, 1] }, { kind: "polygon", sides: 6 }, true],
    ["a thread made a hole", { kind: "thread" }, { kind: "thread", internal: true }, false],
  ])("a named shape, %s", (_, before, after, same) => {
    const rows = (shape: object) => treeRows({ ...RECIPE, features: [{ id: "p", op: "add", shape } as Feature] }, open);
    expect(sameShownRows(rows(before), rows(after))).toBe(same);
  });

  it.each<[string, (r: Recipe) => Recipe, boolean]>([
    ["a part moved", change("g/b", { at: [5, 0, 0] }), true],
    ["a part recoloured", change("g/b", { color: "red" }), false],
    ["a part made a hole", change("lid", { op: "cut" }), false],
    ["a palette colour changed", (r) => ({ ...r, palette: [{ ...r.palette![0]!, color: "#00FF00" }, r.palette![1]!] }), false],
  ])("swatches, %s: %s", (_, edit, same) => {
    const swatches = (r: Recipe) => rowSwatches(r, treeRows(r, open), new WeakMap());
    expect(sameSwatches(swatches(RECIPE), swatches(edit(RECIPE)))).toBe(same);
  });
});

describe("swatches kept across edits", () => {
  const open = new Set(["g", "h"]);
  const recolour = (path: string, color: string | undefined) => (r: Recipe) =>
    updateFeature(r, path, (f) => ({ ...f, color }));
  it.each<[string, (r: Recipe) => Recipe]>([
    ["a group given a colour recolours its parts", recolour("g", "red")],
    ["a part given a colour recolours its group", recolour("h/d", "red")],
    ["a colour taken off a part", recolour("lid", undefined)],
    ["a palette colour changed", (r) => ({ ...r, palette: [{ ...r.palette![0]!, color: "#00FF00" }, r.palette![1]!] })],
    ["the first palette colour removed", (r) => ({ ...r, palette: [r.palette![1]!] })],
    ["an edit elsewhere", recolour("base", "main")],
  ])("%s", (_, edit) => {
    const cache = new WeakMap<Feature, CachedSwatch>();
    rowSwatches(RECIPE, treeRows(RECIPE, open), cache);
    const next = edit(RECIPE);
    const rows = treeRows(next, open);
    const kept = rowSwatches(next, rows, cache);
    expect(rows.map((r) => kept.get(r.path))).toEqual(rows.map((r) => rowSwatch(next, r.path, r.feature)));
  });
});

function setup() {
  const page = testPage();
  page.workbench.applyProjectView(testView("p1", { recipe: RECIPE, revision: "r1", revisionNumber: 1 }), false);
  page.workbench.store.setState({ settings: {} as never });
  const edits: EditIntent[] = [];
  page.workbench.applyEdit = (intent) => {
    edits.push(intent);
    return true;
  };
  render(
    <WithPage page={page}>
      <PartsList />
    </WithPage>,
  );
  return { page, edits };
}
const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(null))));

describe("the parts list by keys", () => {
  it("moves with the arrows, extends with Shift, steps into groups and out again", async () => {
    const { page } = setup();
    const user = userEvent.setup();
    const selection = () => page.workbench.store.getState().selection;
    await user.click(screen.getByRole("treeitem", { name: /^Base,/ }));
    expect(selection()).toEqual(["base"]);
    await user.keyboard("{ArrowDown}");
    await frame();
    expect(selection()).toEqual(["g"]);
    await user.keyboard("{ArrowRight}");
    expect(screen.getByRole("treeitem", { name: /^Legs,/ }).getAttribute("aria-expanded")).toBe("true");
    await user.keyboard("{ArrowRight}");
    await frame();
    expect(selection()).toEqual(["g/a"]);
    await user.keyboard("{Shift>}{ArrowDown}{ArrowDown}{/Shift}");
    await frame();
    expect(selection()).toEqual(["g/a", "g/b", "g/c"]);
    await user.keyboard("{ArrowLeft}");
    await frame();
    expect(selection()).toEqual(["g"]);
    await user.keyboard("{End}");
    await frame();
    expect(selection()).toEqual(["lid"]);
    expect(document.activeElement?.getAttribute("data-path")).toBe("lid");
  });

  it("renames with F2: Enter saves the trimmed name, Escape keeps the old one", async () => {
    const { edits } = setup();
    const user = userEvent.setup();
    await user.click(screen.getByRole("treeitem", { name: /^Lid,/ }));
    await user.keyboard("{F2}");
    const field = screen.getByRole("textbox", { name: "Rename Lid" });
    expect((field as HTMLInputElement).maxLength).toBe(60);
    await user.keyboard("{Escape}");
    expect(edits).toHaveLength(0);
    await frame();
    await user.keyboard("{F2}");
    await user.keyboard("  Top cap {Enter}");
    expect(edits).toHaveLength(1);
    expect(edits[0]!.label).toBe('Rename "Lid" to "Top cap"');
    const next = edits[0]!.apply(RECIPE) as { recipe: Recipe };
    expect(findFeature("recipe" in next ? next.recipe : (next as never), "lid")?.name).toBe("Top cap");
  });

  it("opens the part menu with the ContextMenu key and acts on the selection", async () => {
    const { page, edits } = setup();
    const user = userEvent.setup();
    await user.click(screen.getByRole("treeitem", { name: /^Base,/ }));
    page.workbench.select(["base", "lid"]);
    screen.getByRole("treeitem", { name: /^Lid,/ }).focus();
    await user.keyboard("{ContextMenu}");
    const menu = await screen.findByRole("menu");
    expect(menu).toBeTruthy();
    expect(screen.queryByRole("menuitem", { name: /Rename/ })).toBeNull();
    await user.click(screen.getByRole("menuitem", { name: /^Group/ }));
    expect(edits.map((e) => e.label)).toEqual(["Group 2 parts"]);
  });

  it("shows the empty state and its way to the shapes", async () => {
    const page = testPage();
    page.workbench.applyProjectView(testView("p1", { recipe: { title: "Empty", features: [] } as never }), false);
    render(
      <WithPage page={page}>
        <PartsList />
      </WithPage>,
    );
    expect(screen.getByText("No parts yet")).toBeTruthy();
    await userEvent.setup().click(screen.getByRole("button", { name: "Browse shapes" }));
    expect(page.workbench.store.getState().left.tab).toBe("shapes");
  });
});
