// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Recipe } from "../recipe/types";
import { model, region, type Mesh } from "../testing/models";
import { testPage, testView, WithPage } from "../testing/page";
import type { V3 } from "./placement";
import { SplitCard } from "./SplitCard";

afterEach(cleanup);

function box(size: V3): Mesh {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? size[0] : 0, i & 2 ? size[1] : 0, i & 4 ? size[2] : 0);
  // prettier-ignore
  const indices = [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5];
  return { positions, indices };
}

const PRINTER = { name: "Bambu Lab X1 Carbon", bed: [256, 256, 256] as V3 };

function setup(size: V3, shown = { key: "p1:r3", draft: false, preview: false }) {
  const { page } = setupWith(size, shown);
  return page;
}

function setupWith(size: V3, shown = { key: "p1:r3", draft: false, preview: false }) {
  const page = pageWith(size, shown);
  const view = render(
    <WithPage page={page}>
      <SplitCard model={model([region(box(size))])} printer={PRINTER} />
    </WithPage>,
  );
  return { page, view };
}

/** A page showing the saved revision of a design of one box of `size`. */
function pageWith(size: V3, shown = { key: "p1:r3", draft: false, preview: false }) {
  const page = testPage();
  const recipe = {
    version: 3,
    title: "Long bar",
    features: [{ id: "bar", op: "add", shape: { kind: "box", size } }],
  } as Recipe;
  // Edits stay pending: the shown recipe then holds the live or queued edit.
  page.shell.answer = (call) =>
    call.command === "commit_edit" || call.command === "preview_edit" ? new Promise(() => {}) : null;
  page.workbench.applyProjectView(
    testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3, recipe }),
    false,
  );
  page.workbench.store.setState((s) => ({
    settings: {} as never,
    shown,
    right: { ...s.right, tab: "print", open: true },
  }));
  return page;
}

const field = (name: string) => screen.getByRole("spinbutton", { name }) as HTMLInputElement;
const parts = () =>
  within(screen.getByRole("list", { name: "Parts" }))
    .getAllByRole("listitem")
    .map((li) => li.textContent);
const splitButton = () => screen.getByRole("button", { name: "Split into 2 objects" }) as HTMLButtonElement;
const settle = () => act(() => new Promise((r) => setTimeout(r, 80)));

describe("the split card", () => {
  it("cuts across Z in the middle with 2 pins, and starts again in the middle of another axis", async () => {
    setup([300, 20, 10]);
    expect(screen.getByText("A plane square to Z: bottom and top parts")).toBeTruthy();
    expect(screen.getByText("2 pins on the bottom part, holes in the top part")).toBeTruthy();
    expect(field("At").value).toBe("5");
    await userEvent.click(
      within(screen.getByRole("radiogroup", { name: "Cut across" })).getByRole("radio", { name: "X" }),
    );
    expect(field("At").value).toBe("150");
    expect(screen.getByText("2 pins on the left part, holes in the right part")).toBeTruthy();
    expect(parts()).toEqual(["Left: 156.0 × 20.0 × 10.0 mm", "Right: 150.0 × 20.0 × 10.0 mm, as it stands"]);
    expect(screen.queryByRole("status")).toBeNull();
    expect(splitButton().disabled).toBe(false);
  });

  it("takes pin numbers only inside their range and shows the stored one again on leaving", async () => {
    setup([300, 20, 10]);
    const diameter = field("Pin diameter");
    await userEvent.clear(diameter);
    await userEvent.type(diameter, "60");
    await userEvent.tab();
    expect(diameter.value).toBe("5");
    const length = field("Pin length");
    await userEvent.clear(length);
    await userEvent.type(length, "4{Enter}");
    expect(length.value).toBe("4");
    // Bottom 5 mm plus 4 mm of pins.
    expect(parts()[0]).toBe("Bottom: 300.0 × 20.0 × 9.0 mm · too big");
  });

  it("shows one slider per pin, and none without pins", async () => {
    setup([300, 20, 10]);
    const pins = screen.getByRole("radiogroup", { name: "Pins" });
    await userEvent.click(within(pins).getByRole("radio", { name: "3" }));
    expect(screen.getAllByRole("slider", { name: /^Pin \d position along the cut$/ })).toHaveLength(3);
    await userEvent.click(within(pins).getByRole("radio", { name: "None" }));
    expect(screen.getByText("Glue the parts")).toBeTruthy();
    expect(screen.queryByRole("slider", { name: /position along the cut/ })).toBeNull();
    expect(screen.queryByRole("spinbutton", { name: "Pin diameter" })).toBeNull();
  });

  it("names both pins moved to 2 % and 98 % near the slab's thin edges", async () => {
    setup([200, 20, 8]);
    await userEvent.click(
      within(screen.getByRole("radiogroup", { name: "Cut across" })).getByRole("radio", { name: "X" }),
    );
    for (const [name, value] of [
      ["Pin 1 position along the cut", "2"],
      ["Pin 2 position along the cut", "98"],
    ]) {
      await userEvent.clear(field(name!));
      await userEvent.type(field(name!), `${value}{Enter}`);
    }
    expect(screen.getByRole("status").textContent).toBe(
      "Pins 1 and 2 have too little solid material around them there; move them.",
    );
  });

  it("blocks the split with a cut 0.1 mm inside the model", async () => {
    setup([300, 20, 10]);
    await userEvent.clear(field("At"));
    await userEvent.type(field("At"), "0.1{Enter}");
    expect(screen.getByText("Put the cut inside the model: between 0.2 and 9.8 mm along Z.")).toBeTruthy();
    expect(splitButton().disabled).toBe(true);
  });

  it("waits for the saved model", () => {
    setup([300, 20, 10], { key: "p1:r3", draft: true, preview: false });
    expect(screen.getByText("Wait until the saved model shows.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Split into 2 objects" })).toBeNull();
  });

  it("previews the cut pulled apart, then splits into two print objects in one edit", async () => {
    const page = setup([300, 20, 10]);
    await userEvent.click(
      within(screen.getByRole("radiogroup", { name: "Cut across" })).getByRole("radio", { name: "X" }),
    );
    await userEvent.click(screen.getByRole("button", { name: "Preview the cut" }));
    await settle();
    expect(page.shell.calls.some((c) => c.command === "preview_edit")).toBe(true);
    const pulled = page.workbench.store.getState().recipe!.features!;
    expect(pulled.map((f) => [f.name, f.at])).toEqual([
      ["Long bar (left)", [0, 0, 0]],
      ["Long bar (right)", [36, 0, 0]],
    ]);
    expect(screen.getByRole("button", { name: "Stop preview" }).getAttribute("aria-pressed")).toBe("true");
    await userEvent.click(splitButton());
    await settle();
    const commit = page.shell.calls.find((c) => c.command === "commit_edit");
    expect(commit?.args.label).toBe("Split “Long bar” at X 150.0 mm with 2 pins");
    const halves = page.workbench.store.getState().recipe!.features!;
    expect(halves.map((f) => [f.name, f.object])).toEqual([
      ["Long bar (left)", true],
      ["Long bar (right)", true],
    ]);
    expect(halves.map((f) => f.at![0])).not.toEqual([0, 36]);
    expect(page.workbench.isLiveEditing()).toBe(false);
  });

  it("starts again when another object comes to the same place, and follows a Split request", async () => {
    const { page, view } = setupWith([300, 20, 10]);
    await userEvent.click(
      within(screen.getByRole("radiogroup", { name: "Cut across" })).getByRole("radio", { name: "X" }),
    );
    const halves = {
      version: 3,
      title: "Long bar",
      features: ["left", "right"].map((id) => ({
        id,
        op: "add",
        object: true,
        name: id,
        shape: { kind: "box", size: [150, 20, 10] },
      })),
    } as Recipe;
    act(() => {
      page.workbench.applyProjectView(
        testView("p1", { revision: "r4", revisionNumber: 4, revisionCount: 4, recipe: halves }),
        false,
      );
      page.workbench.store.setState({ shown: { key: "p1:r4", draft: false, preview: false } });
    });
    const two = model([region(box([150, 20, 10])), region(box([150, 20, 10]), { object: 1 })], {
      objects: [{ name: "left" }, { name: "right" }],
    });
    const card = (request: { object: number; n: number } | null) => (
      <WithPage page={page}>
        <SplitCard model={two} printer={PRINTER} request={request} />
      </WithPage>
    );
    view.rerender(card(null));
    expect(screen.getByText("A plane square to Z: bottom and top parts")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Object" }) as HTMLSelectElement).value).toBe("0");
    view.rerender(card({ object: 1, n: 1 }));
    expect((screen.getByRole("combobox", { name: "Object" }) as HTMLSelectElement).value).toBe("1");
  });

  it("is drawn at once on a model newly shown, and works out its parts in the render after", async () => {
    const page = pageWith([200, 20, 10]);
    // As the panel is mounted in the page: one synchronous render, no test scheduler flushing
    // the deferred one into it.
    const acting = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    try {
      flushSync(() =>
        root.render(
          <WithPage page={page}>
            <SplitCard model={model([region(box([200, 20, 10]))])} printer={PRINTER} />
          </WithPage>,
        ),
      );
      expect(field("At").value).toBe("5");
      expect(screen.queryByRole("list", { name: "Parts" })).toBeNull();
      expect(splitButton().disabled).toBe(true);
      await waitFor(() => expect(parts()).toEqual(["Bottom: 200.0 × 20.0 × 11.0 mm", "Top: 200.0 × 20.0 × 5.0 mm"]));
      expect(splitButton().disabled).toBe(false);
    } finally {
      root.unmount();
      host.remove();
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = acting;
    }
  });
});
