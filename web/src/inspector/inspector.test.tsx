// @vitest-environment happy-dom
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { testPage, testView, WithPage } from "../testing/page";
import type { EditIntent } from "../workbench/pipeline";
import { Inspector } from "./Inspector";

afterEach(cleanup);

function setup(feature: Feature, extra: Partial<Recipe> = {}, answer?: (command: string) => unknown) {
  const recipe: Recipe = { version: 3, title: "T", features: [feature], ...extra };
  const page = testPage();
  if (answer) page.shell.answer = (call) => answer(call.command);
  page.workbench.applyProjectView(testView("p1", { recipe, revision: "r1", revisionNumber: 1 }), false);
  page.workbench.store.setState({ settings: {} as never, selection: [feature.id] });
  const saved: EditIntent[] = [];
  const live: EditIntent[] = [];
  page.workbench.applyEdit = (i) => (saved.push(i), true);
  page.workbench.startLiveEdit = (i) => (live.push(i), true);
  page.workbench.endLiveEdit = (commit = true) => {
    if (commit && live.length) saved.push(live[live.length - 1]!);
  };
  page.workbench.isLiveEditing = () => live.length > 0;
  render(
    <WithPage page={page}>
      <Inspector />
    </WithPage>,
  );
  return { page, saved, live, recipe };
}

const shapeOf = (intent: EditIntent, recipe: Recipe) => {
  const r = intent.apply(recipe) as unknown as { recipe?: Recipe } & Recipe;
  return (r.recipe ?? r).features![0]!.shape;
};

describe("the inspector's fields, by keys", () => {
  it("asks before a typed number replaces an expression, and saves it as one edit", async () => {
    const { saved, recipe } = setup(
      { id: "box", name: "Box", op: "add", shape: { kind: "box", size: ["w*2", 10, 10] } },
      { parameters: [{ id: "w", label: "W", value: 5, min: 1, max: 50 }] },
    );
    const user = userEvent.setup();
    const x = screen.getByRole("textbox", { name: "Size X" });
    await user.click(x);
    await user.keyboard("{Control>}a{/Control}12{Enter}");
    expect(await screen.findByText(/Replace w\*2 with 12\?/)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: /^Replace/ }));
    expect(saved.map((i) => i.label)).toEqual(['Resize "Box"']);
    expect(shapeOf(saved[0]!, recipe)!.size).toEqual([12, 10, 10]);
  });

  it("shows Custom for an M7 thread and sets a standard size with its pitch", async () => {
    const { saved, recipe } = setup({
      id: "rod",
      op: "add",
      shape: { kind: "thread", diameter: 7, length: 10, pitch: 1 },
    });
    const picker = screen.getByRole("combobox", { name: "Standard" }) as HTMLSelectElement;
    expect(picker.value).toBe("custom");
    expect(picker.selectedOptions[0]!.textContent).toBe("Custom");
    await userEvent.setup().selectOptions(picker, "8");
    expect(saved[0]!.label).toMatch(/^Use M8 for "/);
    expect(shapeOf(saved[0]!, recipe)).toEqual({ kind: "thread", diameter: 8, length: 10 });
  });

  it("saves a typed text on Enter while the shown recipe follows its preview", async () => {
    const { page, saved, recipe } = setup({
      id: "t",
      name: "Label",
      op: "add",
      shape: { kind: "text", text: "Text", size: 10, depth: 2 },
    });
    // As the pipeline does: the shown recipe is the stored one with the live edit applied.
    let current: EditIntent | null = null;
    page.workbench.startLiveEdit = (i) => {
      current = i;
      const applied = i.apply(recipe) as unknown as { recipe?: Recipe } & Recipe;
      page.workbench.store.setState({ recipe: applied.recipe ?? applied });
      return true;
    };
    page.workbench.endLiveEdit = (commit = true) => {
      if (commit && current) saved.push(current);
      else page.workbench.store.setState({ recipe });
      current = null;
    };
    const user = userEvent.setup();
    const field = screen.getByRole("textbox", { name: "Text" }) as HTMLInputElement;
    await user.clear(field);
    await user.type(field, "Ada{Enter}");
    expect(saved).toHaveLength(1);
    expect(shapeOf(saved[0]!, recipe)).toMatchObject({ kind: "text", text: "Ada" });
  });

  it("does not preview a 61-character text and restores the stored one on Enter", async () => {
    const { saved, live } = setup({
      id: "t",
      name: "Label",
      op: "add",
      shape: { kind: "text", text: "Hi", size: 10, depth: 2 },
    });
    const user = userEvent.setup();
    const field = screen.getByRole("textbox", { name: "Text" }) as HTMLInputElement;
    await user.clear(field);
    expect(screen.getByRole("alert").textContent).toBe("Type at least one letter.");
    await user.type(field, "a".repeat(60));
    const previews = live.length;
    await user.type(field, "b");
    expect(live.length).toBe(previews);
    expect(screen.getByRole("alert").textContent).toBe("Use at most 60 characters.");
    await user.keyboard("{Enter}");
    expect(field.value).toBe("Hi");
    expect(saved).toHaveLength(0);
  });
});

describe("the edges, drawing and mating gear editors, by keys", () => {
  it("rounds a box's top rim at its default size and refuses a bottom chamfer past the height", async () => {
    const { saved, recipe } = setup({
      id: "box",
      name: "Box",
      op: "add",
      shape: { kind: "box", size: [10, 20, 5], edges: { top: { kind: "fillet", size: 3 } } },
    });
    const user = userEvent.setup();
    const bottom = screen.getByRole("radiogroup", { name: "Bottom rim" });
    within(bottom).getByRole("radio", { name: "Chamfer" }).focus();
    await user.keyboard("{Enter}");
    expect(saved[0]!.label).toBe('Chamfer the bottom rim of "Box"');
    // The default leaves 0.5 mm, well inside the 2 mm the top fillet leaves.
    expect(shapeOf(saved[0]!, recipe)!.edges).toEqual({
      top: { kind: "fillet", size: 3 },
      bottom: { kind: "chamfer", size: 0.5 },
    });
    // "All edges" is not offered while a rim is set.
    expect(screen.queryByRole("textbox", { name: "All edges" })).toBeNull();
  });

  it("refuses a 3 mm bottom chamfer under a 3 mm top fillet with the height sentence", async () => {
    const { saved } = setup({
      id: "box",
      name: "Box",
      op: "add",
      shape: {
        kind: "box",
        size: [10, 20, 5],
        edges: { top: { kind: "fillet", size: 3 }, bottom: { kind: "chamfer", size: 1 } },
      },
    });
    const user = userEvent.setup();
    const size = screen.getByRole("textbox", { name: "Bottom rim size" });
    await user.click(size);
    await user.keyboard("{Control>}a{/Control}3");
    expect(screen.getByRole("alert").textContent).toBe(
      "The top and bottom rims together can be at most the height, 5.00 mm.",
    );
    await user.keyboard("{Enter}");
    expect((size as HTMLInputElement).value).toBe("1");
    expect(saved).toHaveLength(0);
  });

  it("adds a 10-tooth mating gear with Enter, and refuses 5 teeth", async () => {
    const { saved, recipe } = setup({
      id: "gear1",
      name: "Gear",
      op: "add",
      shape: { kind: "gear", teeth: 20, module: 2, thickness: 5 },
    });
    const user = userEvent.setup();
    const teeth = screen.getByRole("textbox", { name: "Teeth of the partner gear" }) as HTMLInputElement;
    expect(teeth.value).toBe("20");
    await user.clear(teeth);
    await user.type(teeth, "5");
    expect(teeth.getAttribute("aria-invalid")).toBe("true");
    await user.keyboard("{Enter}");
    expect(saved).toHaveLength(0);
    await user.clear(teeth);
    await user.type(teeth, "10{Enter}");
    expect(saved.map((i) => i.label)).toEqual(['Add a mating gear for "Gear"']);
    const out = saved[0]!.apply(recipe) as unknown as { recipe: Recipe };
    expect(out.recipe.features![1]!.at).toEqual([30, 0, 0]);
  });

  it("resizes a drawing in proportion, then on its own with the lock off", async () => {
    const { saved, recipe } = setup(
      { id: "logo", name: "Logo", op: "add", shape: { kind: "profile", asset: "pabc", height: 2 } },
      {},
      (command) =>
        command === "list_profiles"
          ? [{ id: "pabc", name: "Logo.svg", size: [40, 20], contours: 2, points: 48 }]
          : null,
    );
    const user = userEvent.setup();
    expect(await screen.findByText("Logo.svg")).toBeTruthy();
    const width = screen.getByRole("textbox", { name: "Width" });
    await user.click(width);
    await user.keyboard("{Control>}a{/Control}80{Enter}");
    expect(shapeOf(saved.at(-1)!, recipe)!.size).toEqual([80, 40]);
    await user.click(screen.getByRole("button", { name: "Keep the drawing’s proportions" }));
    await user.click(width);
    await user.keyboard("{Control>}a{/Control}50{Enter}");
    expect(shapeOf(saved.at(-1)!, recipe)!.size).toEqual([50, 20]);
  });

  it("counts an extrusion's outline and offers to edit it", () => {
    setup({
      id: "e",
      name: "E",
      op: "add",
      shape: {
        kind: "extrude",
        height: 2,
        outline: [
          [0, 0],
          [10, 0],
          [10, 10],
          [0, 10],
        ],
      },
    });
    expect(screen.getByText("4 points")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Edit outline" })).toBeTruthy();
  });
});
