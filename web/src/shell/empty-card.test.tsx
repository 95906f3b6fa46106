// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { WithPage, testPage, testView } from "../testing/page";
import type { WorkbenchState } from "../workbench/state";
import { EmptyCard, StatusChips } from "./Stage";

afterEach(cleanup);

function shown(state: Partial<WorkbenchState>) {
  const page = testPage();
  page.workbench.store.setState(state);
  render(
    <WithPage page={page}>
      <EmptyCard />
    </WithPage>,
  );
  return page.workbench.store;
}

const ready = { settings: {} } as unknown as Partial<WorkbenchState>;
const names = () => screen.queryAllByRole("button").map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);

describe("the empty card", () => {
  it.each<[string, Partial<WorkbenchState>, (string | boolean | null)[][]]>([
    [
      "offers a shape, the chat, a file and the samples once the back end is ready",
      ready,
      [
        ["Add a shape", false],
        ["Describe it", false],
        ["Import…", false],
        ["Phone stand", false],
        ["Box with lid", false],
        ["Wall hook", false],
        ["Plant pot", false],
      ],
    ],
    [
      "keeps all but the chat waiting for the back end",
      {},
      [
        ["Add a shape", true],
        ["Describe it", false],
        ["Import…", true],
        ["Phone stand", true],
        ["Box with lid", true],
        ["Wall hook", true],
        ["Plant pot", true],
      ],
    ],
    ["gives way to the sketch drawn on the bed", { ...ready, tool: "sketch" }, []],
  ])("%s", (_, state, buttons) => {
    shown(state);
    expect(names()).toEqual(buttons);
    expect(screen.queryByText("Start your model") !== null).toBe(buttons.length > 0);
  });

  it("opens the Shapes tab from “Add a shape”", () => {
    const store = shown({ ...ready, left: { tab: "parts", open: false, width: 264 }, drawer: false });
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add a shape" })));
    expect(store.getState().left).toMatchObject({ tab: "shapes", open: true });
    expect(store.getState().drawer).toBe(true);
  });
});

describe("the status bar's chips", () => {
  it("show the print estimate before the build's warnings", () => {
    const page = testPage();
    page.workbench.applyProjectView(
      testView("p1", {
        recipe: { version: 3, title: "T", features: [] },
        revision: "r1",
        revisionNumber: 1,
        report: { warnings: ["2 separate bodies; parts that should connect must overlap."] },
      } as never),
      false,
    );
    page.print.setState({ running: "p1:r1" });
    const { container } = render(
      <WithPage page={page}>
        <StatusChips />
      </WithPage>,
    );
    expect([...container.children].map((c) => c.className)).toEqual(["print-chip", "chip warnings-chip"]);
  });
});
