// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature } from "../recipe/types";
import { testPage, testView, WithPage } from "../testing/page";
import type { WorkbenchState } from "../workbench/state";
import { ToolsGroup } from "./ViewTools";

afterEach(cleanup);

const box: Feature = { id: "b", op: "add", shape: { kind: "box", size: [10, 10, 10] } };

describe("the Paint tool's reason", () => {
  it.each([
    ["an empty model", [], {}, "Add a part first", true],
    ["a model with a part", [box], {}, "Color parts with the brush", false],
    [
      "a task running",
      [box],
      { job: { kind: "export", status: "Exporting…" } },
      "Wait for the current task to finish.",
      true,
    ],
    ["already painting an empty model", [], { tool: "paint" }, "Color parts with the brush", false],
  ] as [string, Feature[], Partial<WorkbenchState>, string, boolean][])("%s", (_, features, extra, detail, blocked) => {
    const page = testPage();
    page.workbench.applyProjectView(
      testView("p1", { recipe: { version: 3, title: "T", features }, revision: "r1", revisionNumber: 1 }),
      false,
    );
    page.workbench.store.setState({ settings: {} as never, ...extra });
    render(
      <WithPage page={page}>
        <ToolsGroup />
      </WithPage>,
    );
    const paint = screen.getByRole("button", { name: "Paint" });
    expect(paint.dataset.tipDetail).toBe(detail);
    expect(paint.getAttribute("aria-disabled")).toBe(blocked ? "true" : null);
  });
});

describe("the Sketch tool's reason", () => {
  it.each([
    ["without a design", false, "Open a model first"],
    ["with a model open", true, "Draw an outline on the workplane and make it a part"],
  ])("%s reads as a phrase, without a full stop", (_, open, detail) => {
    const page = testPage();
    if (open)
      page.workbench.applyProjectView(
        testView("p1", { recipe: { version: 3, title: "T", features: [box] }, revision: "r1", revisionNumber: 1 }),
        false,
      );
    page.workbench.store.setState({ settings: {} as never });
    render(
      <WithPage page={page}>
        <ToolsGroup />
      </WithPage>,
    );
    expect(screen.getByRole("button", { name: "Sketch" }).dataset.tipDetail).toBe(detail);
  });
});
