// @vitest-environment happy-dom
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Feature, Recipe } from "../recipe/types";
import { testPage, testView, WithPage } from "../testing/page";
import type { EditIntent } from "../workbench/pipeline";
import { Inspector } from "./Inspector";
import { WarningsChip } from "./WarningsChip";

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

describe("the shape section's way to the chat for outlines", () => {
  const square = [
    [0, 0],
    [10, 0],
    [10, 10],
    [0, 10],
  ];
  const ring = (z: number, outline: unknown[]) => ({ z, outline });
  it.each([
    [
      "a loft names its rings and their points",
      { kind: "loft", rings: [ring(0, square), ring(10, square)] },
      "2 rings of 4 points. Outlines are edited in chat for now.",
      "Edit outline in chat",
    ],
    [
      "a loft of one-point rings",
      { kind: "loft", rings: [ring(0, [[0, 0]]), ring(5, [[0, 0]]), ring(9, [[0, 0]])] },
      "3 rings of 1 point. Outlines are edited in chat for now.",
      "Edit outline in chat",
    ],
    [
      "a sweep counts its sections",
      {
        kind: "sweep",
        sections: [
          { center: [0, 0, 0], radius: 2 },
          { center: [0, 0, 10], radius: 3 },
          { center: [5, 0, 20], radius: 2 },
        ],
      },
      "3 sections. Outlines are edited in chat for now.",
      "Edit outline in chat",
    ],
    ["an extrusion", { kind: "extrude", height: 2, outline: square }, null, "Describe a change in chat"],
    ["a revolve", { kind: "revolve", profile: square }, null, "Describe a change in chat"],
  ])("%s", async (_, shape, note, button) => {
    const { page } = setup({ id: "s", name: "Spout", op: "add", shape });
    if (note) expect(screen.getByText(note)).toBeTruthy();
    else expect(screen.queryByText(/Outlines are edited in chat/)).toBeNull();
    const other = button === "Edit outline in chat" ? "Describe a change in chat" : "Edit outline in chat";
    expect(screen.queryByRole("button", { name: other })).toBeNull();
    await userEvent.setup().click(screen.getByRole("button", { name: button }));
    const s = page.workbench.store.getState();
    expect(s.ask?.text).toBe('Change the outline of "Spout": ');
    expect(s.right).toMatchObject({ tab: "chat", open: true });
  });

  it("a box has neither the note nor a chat button for its outline", () => {
    setup({ id: "b", name: "Box", op: "add", shape: { kind: "box", size: [10, 10, 10] } });
    expect(screen.queryByText(/Outlines are edited in chat/)).toBeNull();
    expect(screen.queryByRole("button", { name: /in chat$/ })).toBeNull();
  });

  it("the chat button of an extrusion explains itself", () => {
    setup({ id: "e", name: "E", op: "add", shape: { kind: "extrude", height: 2, outline: square } });
    expect(screen.getByRole("button", { name: "Describe a change in chat" }).dataset.tip).toBe(
      "Describe the change to the AI instead",
    );
  });
});

describe("the warnings chip under the view", () => {
  const lowest = "The lowest point is at z = 1.5 mm; slicers drop the model onto the bed.";
  it.each([
    ["one warning", [lowest], "1 warning", " warning"],
    ["two warnings", [lowest, "2 separate bodies; parts that should connect must overlap."], "2 warnings", " warnings"],
  ])("%s: its name stays whole while its word can be shed", (_, warnings, name, word) => {
    const page = testPage();
    const recipe: Recipe = { version: 3, title: "T", features: [] };
    page.workbench.applyProjectView(
      testView("p1", { recipe, revision: "r1", revisionNumber: 1, report: { warnings } as never }),
      false,
    );
    render(
      <WithPage page={page}>
        <WarningsChip />
      </WithPage>,
    );
    const chip = screen.getByRole("button", { name });
    expect(chip.textContent).toBe(name);
    expect(chip.querySelector('[data-shed="label"]')!.textContent).toBe(word);
  });
});

describe("the warnings chip's Make it printable", () => {
  const TOO_BIG = "The model is larger than 250 mm along one axis; check your printer's build volume.";
  it.each([
    ["one object", { version: 3, title: "T", features: [] } as Recipe, TOO_BIG, 0],
    [
      "the second of two print objects",
      {
        version: 3,
        title: "Two",
        features: [
          { id: "two", op: "add", shape: { kind: "box", size: [20, 20, 20] } },
          { id: "bar", name: "Long bar", op: "add", object: true, shape: { kind: "box", size: [300, 20, 10] } },
        ],
      } as Recipe,
      `Long bar: ${TOO_BIG}`,
      1,
    ],
  ])("asks the print check's card for %s and opens the Print tab", async (_, recipe, warning, object) => {
    const page = testPage();
    page.workbench.applyProjectView(
      testView("p1", { recipe, revision: "r1", revisionNumber: 1, report: { warnings: [warning] } as never }),
      false,
    );
    render(
      <WithPage page={page}>
        <WarningsChip />
      </WithPage>,
    );
    await userEvent.click(screen.getByRole("button", { name: "1 warning" }));
    await userEvent.click(screen.getByRole("button", { name: "Make it printable" }));
    const s = page.workbench.store.getState();
    expect([s.right.open, s.right.tab]).toEqual([true, "print"]);
    expect(page.print.getState().request).toMatchObject({ tool: "printable", object });
  });
});

describe("typing a part's height", () => {
  // Each row: the part, the field, what is typed, and where the part's centre ends up.
  it.each<[string, Feature, string, string, unknown]>([
    [
      "a box resting on the bed, made lower, stays on it",
      { id: "box", name: "Box", op: "add", at: [0, 0, 10], shape: { kind: "box", size: [20, 20, 20] } },
      "Size Z",
      "15",
      [0, 0, 7.5],
    ],
    [
      "a box resting on the bed, made taller, stays on it",
      { id: "box", name: "Box", op: "add", at: [0, 0, 10], shape: { kind: "box", size: [20, 20, 20] } },
      "Size Z",
      "30",
      [0, 0, 15],
    ],
    [
      "a cylinder placed by an expression keeps it",
      { id: "can", name: "Can", op: "add", at: [5, 0, "h/2"], shape: { kind: "cylinder", radius: 5, height: "h" } },
      "Height",
      "30",
      [5, 0, "h/2 + 5"],
    ],
    [
      "a box floating above the bed keeps its centre",
      { id: "box", name: "Box", op: "add", at: [0, 0, 30], shape: { kind: "box", size: [20, 20, 20] } },
      "Size Z",
      "10",
      [0, 0, 30],
    ],
  ])("%s", async (_, feature, field, typed, at) => {
    const { saved, recipe } = setup(feature, { parameters: [{ id: "h", label: "H", value: 20, min: 1, max: 90 }] });
    const user = userEvent.setup();
    await user.click(screen.getByRole("textbox", { name: field }));
    await user.keyboard(`{Control>}a{/Control}${typed}{Enter}`);
    const replace = screen.queryByRole("button", { name: /^Replace/ });
    if (replace) await user.click(replace);
    const r = saved.at(-1)!.apply(recipe) as unknown as { recipe?: Recipe } & Recipe;
    expect((r.recipe ?? r).features![0]!.at).toEqual(at);
  });
});
