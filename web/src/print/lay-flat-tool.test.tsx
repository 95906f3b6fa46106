// @vitest-environment happy-dom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { testPage, WithPage } from "../testing/page";
import type { ViewportHandle } from "../viewport/panel/ViewportPanel";
import { layFlatSpec } from "./LayFlat";
import { linkViewport, paintOverlay } from "./link";
import type { OverlaySpec } from "./overlay";
import { ViewLegend } from "./OverlayLegend";
import type { ToolMode } from "../workbench/viewport/tools-state";
import { LAY_FLAT_SUSPENDS, watchLayFlat } from "./page";

let stop: (() => void) | null = null;
afterEach(() => stop?.());

function started(tool: string, mode: ToolMode | null) {
  const page = testPage();
  stop = watchLayFlat(page.workbench, page.print);
  page.workbench.setTool(tool);
  page.workbench.viewport.tools.setMode(mode);
  page.print.setLayFlat(true);
  return page;
}

describe("the lay-flat tool", () => {
  it.each<[string, string, ToolMode | null]>([
    ["the select tool", "select", null],
    ["the Sketch tool", "sketch", null],
    ["a measure", "select", "measure"],
    ["an alignment", "select", "align"],
  ])("starting from %s, works on the select tool with no precision mode and holds the other tools", (_, tool, mode) => {
    const page = started(tool, mode);
    expect(page.workbench.store.getState().tool).toBe("select");
    expect(page.workbench.viewport.tools.getState().mode).toBeNull();
    expect(page.print.getState().layFlat).toBe(true);
    expect(page.workbench.viewport.gizmo.getState().suspended).toBe(LAY_FLAT_SUSPENDS);
  });

  it.each<[string, (page: ReturnType<typeof testPage>) => void]>([
    ["is turned off", (page) => page.print.setLayFlat(false)],
    ["the tool changes", (page) => page.workbench.setTool("paint")],
    ["a precision mode starts", (page) => page.workbench.viewport.tools.setMode("ruler")],
  ])("ends, giving the other tools back, when it %s", (_, end) => {
    const page = started("select", null);
    end(page);
    expect(page.print.getState().layFlat).toBe(false);
    expect(page.workbench.viewport.gizmo.getState().suspended).toBeNull();
  });

  it("leaves a suspension of another tool alone", () => {
    const page = testPage();
    stop = watchLayFlat(page.workbench, page.print);
    page.workbench.viewport.gizmo.setSuspended("Shape library");
    page.print.setLayFlat(false);
    expect(page.workbench.viewport.gizmo.getState().suspended).toBe("Shape library");
  });
});

describe("the overlay's legend beside the view's status", () => {
  afterEach(() => {
    cleanup();
    linkViewport(null);
  });

  it("shows lay flat's legend from the start, and its exit button ends the tool", async () => {
    let painted: OverlaySpec | null = null;
    const stage = {
      model: () => null,
      overlay: (spec: OverlaySpec | null) => ((painted = spec), true),
      overlayState: () => ({ spec: painted, hidden: false }),
    };
    linkViewport({ stage } as unknown as ViewportHandle);
    const page = testPage();
    render(
      <WithPage page={page}>
        <ViewLegend />
      </WithPage>,
    );
    expect(screen.queryByRole("button", { name: "Hide Lay flat" })).toBeNull();
    act(() => {
      page.print.setLayFlat(true);
      paintOverlay(layFlatSpec([null]));
    });
    expect(screen.getByText("Click a face to put it on the bed")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Hide Lay flat" }));
    expect(page.print.getState().layFlat).toBe(false);
  });
});
