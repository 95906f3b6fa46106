import { describe, expect, it } from "vitest";
import { viewMenuItems } from "./ViewMenu";
import { DEFAULT_VIEW } from "../stage/view";
import { createPhotoOpen } from "../../workbench/viewport/photo-state";

describe("the View menu's Show entry", () => {
  it.each([true, false])("offers All holes, checked when every hole shows (%s), and switches it", (on) => {
    let switched = 0;
    const items = viewMenuItems(DEFAULT_VIEW, () => {}, createPhotoOpen(), { on, toggle: () => switched++ });
    const at = items.findIndex((i) => i.kind === "heading" && i.label === "Show");
    const item = items[at + 1]!;
    expect(item).toMatchObject({
      label: "All holes",
      tip: "Show all holes",
      shortcut: "H",
      checked: on,
      checkbox: true,
    });
    if (item.kind !== "separator" && item.kind !== "heading") item.onSelect();
    expect(switched).toBe(1);
  });

  it("leaves it out where the view has no tools", () => {
    expect(
      viewMenuItems(DEFAULT_VIEW, () => {}, createPhotoOpen()).some((i) => i.kind === "heading" && i.label === "Show"),
    ).toBe(false);
  });
});
