// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { testPage, testView, WithPage } from "../testing/page";
import type { EditIntent } from "../workbench/pipeline";
import { Inspector } from "./Inspector";

afterEach(cleanup);

function setup(feature: Feature, extra: Partial<Recipe> = {}) {
  const recipe: Recipe = { version: 3, title: "T", features: [feature], ...extra };
  const page = testPage();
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
