// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { WithPage, testPage } from "../testing/page";
import { Crumbs } from "./Crumbs";
import { breadcrumbs } from "./crumbs";

const part = (id: string): Feature => ({ id, op: "add", shape: { kind: "box", size: [1, 1, 1] } });
const group = (id: string, features: Feature[], name?: string): Feature => ({
  id,
  op: "add",
  ...(name ? { name } : {}),
  shape: { kind: "group", features },
});
const recipe: Recipe = {
  title: "Desk tidy",
  features: [group("tray", [group("cups", [part("a"), part("b")], "Pen cups"), part("floor")]), part("lid")],
};

afterEach(cleanup);

describe("breadcrumbs", () => {
  it.each<[string, string | null, [string | null, string, boolean][]]>([
    ["outside any group", null, []],
    [
      "in a top-level group",
      "tray",
      [
        [null, "Desk tidy", false],
        ["tray", "tray", true],
      ],
    ],
    [
      "in a nested group, named by its name",
      "tray/cups",
      [
        [null, "Desk tidy", false],
        ["tray", "tray", false],
        ["tray/cups", "Pen cups", true],
      ],
    ],
  ])("%s", (_, focus, expected) => {
    expect(breadcrumbs({ recipe, focus }).map((c) => [c.path, c.label, c.focused])).toEqual(expected);
  });
});

describe("the breadcrumbs' buttons", () => {
  function shown(focus: string) {
    const page = testPage();
    page.workbench.store.setState({ recipe, focus });
    render(
      <WithPage page={page}>
        <Crumbs />
      </WithPage>,
    );
    return page.workbench.store;
  }

  it("steps out to an enclosing group, or back to the whole model", () => {
    const store = shown("tray/cups");
    expect(screen.getByRole("navigation", { name: "Group you're working in" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Desk tidy" }).getAttribute("data-tip")).toBe(
      "Back to the whole model (Esc)",
    );
    act(() => fireEvent.click(screen.getByRole("button", { name: "tray" })));
    expect(store.getState().focus).toBe("tray");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Desk tidy" })));
    expect(store.getState().focus).toBeNull();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("the focused crumb selects its group", () => {
    const store = shown("tray/cups");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Pen cups" })));
    expect(store.getState().selection).toEqual(["tray/cups"]);
  });
});
