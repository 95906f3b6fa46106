// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Recipe } from "../recipe/types";
import type { Invocation } from "../testing/fake-shell";
import { cube, model, region } from "../testing/models";
import { testPage, testView, WithPage } from "../testing/page";
import type { ViewportHandle } from "../viewport/panel/ViewportPanel";
import { linkViewport } from "./link";
import type { OverlaySpec } from "./overlay";
import type { Candidate } from "./placement";
import { PrintPanel } from "./PrintPanel";

afterEach(() => {
  cleanup();
  linkViewport(null);
});

const summary = {
  volume: 1000,
  overhangArea: 120,
  thinWallArea: 0,
  minThickness: 2,
  bodies: 1,
  floatingBodies: 0,
  bedContactArea: 400,
  height: 10,
  layers: 50,
  filaments: [{ filament: "main", volume: 1000, grams: 12.4, meters: 4.16, purgeGrams: 0 }],
  colorChanges: 0,
  colorChangeLayers: 0,
  purgeGrams: 0,
  printTime: 1500,
};
const check = (warnings: string[]) => ({ objects: [{ ...summary, name: "Bar" }], total: summary, warnings });
const way = (rotate: number[], down: number[], overhangArea: number, bedContactArea: number, height: number) =>
  ({ rotate, down, overhangArea, bedContactArea, height, score: 0 }) as Candidate;
const NOW = way([0, 0, 0], [0, 0, -1], 120, 400, 10);
const UPSIDE_DOWN = way([180, 0, 0], [0, 0, 1], 0, 900, 10);

/** A stage that records what the panel paints and ghosts. */
function fakeStage(size: number) {
  const painted: (OverlaySpec | null)[] = [];
  const ghosts: [string, unknown][] = [];
  const moves: [string, number[]][] = [];
  const decoded = model([region(cube(size))], { objects: [{ name: "Bar" }] });
  const stage = {
    model: () => decoded,
    overlay: (spec: OverlaySpec | null) => (painted.push(spec), true),
    overlayState: () => ({ spec: painted.at(-1) ?? null, hidden: false }),
    tools: {
      ghost: (key: string, prepared: unknown) => ghosts.push([key, prepared]),
      moveGhost: (key: string, m: number[]) => moves.push([key, m]),
    },
  };
  linkViewport({ stage } as unknown as ViewportHandle);
  return { painted, ghosts, moves };
}

function setup(answers: Record<string, (c: Invocation) => unknown>, recipe: Recipe) {
  const page = testPage();
  page.shell.answer = (call) => answers[call.command]?.(call) ?? null;
  page.workbench.applyProjectView(
    testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3, recipe: recipe as never }),
    false,
  );
  page.workbench.store.setState((s) => ({
    settings: {} as never,
    shown: { key: "p1:r3", draft: false, preview: false },
    right: { ...s.right, tab: "print", open: true },
  }));
  render(
    <WithPage page={page}>
      <PrintPanel />
    </WithPage>,
  );
  return page;
}
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const CUBE: Recipe = {
  version: 3,
  title: "Bar",
  features: [{ id: "bar", op: "add", shape: { kind: "box", size: [10, 10, 10] } }],
};

describe("the orientation section", () => {
  it("asks for the ways up, previews one as a ghost over the model in a neutral colour, and turns the object", async () => {
    const { painted, ghosts, moves } = fakeStage(10);
    const orients: Invocation[] = [];
    const page = setup(
      {
        analyze_model: () => check(["Only 4 cm² touches the bed; use a brim or put a flat side down."]),
        orient_model: (c) => (orients.push(c), [UPSIDE_DOWN, NOW]),
      },
      CUBE,
    );
    await settle();
    await settle();
    // "Suggest" on the contact issue opens the section on its object.
    const issues = screen.getByRole("region", { name: "To check" });
    await userEvent.click(within(issues).getByRole("button", { name: "Suggest" }));
    const section = screen.getByText("Orientation").closest("details")!;
    expect(section.open).toBe(true);
    await userEvent.click(within(section).getByRole("button", { name: "Suggest the best way up" }));
    await settle();
    expect(orients.map((c) => c.args)).toEqual([{ id: "p1", revision: "r3", object: 0, settings: null }]);
    expect(
      within(section).getByText("Now: 1.2 cm² of overhangs · 4.0 cm² touching the bed · 10.0 mm tall"),
    ).toBeTruthy();
    expect(within(section).getByRole("button", { name: "Suggest again" })).toBeTruthy();
    const item = within(section).getByText("Upside down").closest("li")!;
    expect(within(item).getByText("Best")).toBeTruthy();
    expect(within(item).getByText("−1.2 cm²").dataset.good).toBe("true");
    expect(within(item).getByText("+5.0 cm²").dataset.good).toBe("true");

    await userEvent.hover(item);
    expect(painted.at(-1)!.title).toBe("Preview");
    expect(within(section).getByText("Turned upside down")).toBeTruthy();
    expect(ghosts.at(-1)![0]).toBe("print-orientation");
    expect(ghosts.at(-1)![1]).not.toBeNull();
    // Half a turn about x keeps the cube's centre and puts it back on the bed.
    expect(moves.at(-1)![1]).toEqual([1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 10, 10, 1]);
    expect(page.print.getState().previewing).toBe(true);

    await userEvent.unhover(item);
    expect(ghosts.at(-1)).toEqual(["print-orientation", null]);
    expect(page.print.getState().previewing).toBe(false);
    expect(within(section).queryByText("Turned upside down")).toBeNull();

    const applied = vi.spyOn(page.workbench, "applyEdit").mockReturnValue(true as never);
    await userEvent.click(within(item).getByRole("button", { name: "Apply: upside down (best)" }));
    expect(applied.mock.calls.map(([e]) => (e as { label: string }).label)).toEqual([
      "Turn “Bar” upside down for printing",
    ]);
  });

  it("keeps an answer per revision and settings, and says so when the best way up is the present one", async () => {
    fakeStage(10);
    let asked = 0;
    const page = setup({ analyze_model: () => check([]), orient_model: () => (asked++, [NOW, UPSIDE_DOWN]) }, CUBE);
    await settle();
    const section = screen.getByText("Orientation").closest("details")!;
    await userEvent.click(within(section).getByRole("button", { name: "Suggest the best way up" }));
    await settle();
    expect(within(section).getByText("It’s already the best way up.")).toBeTruthy();
    act(() => page.print.changeSettings({ layerHeight: 0.12 }));
    expect(within(section).getByRole("button", { name: "Suggest the best way up" })).toBeTruthy();
    act(() => page.print.changeSettings({ layerHeight: 0.2 }));
    expect(within(section).getByRole("button", { name: "Suggest again" })).toBeTruthy();
    expect(asked).toBe(1);
  });
});

describe("the make-printable card", () => {
  const BAR: Recipe = {
    version: 3,
    title: "Bar",
    features: [{ id: "bar", op: "add", shape: { kind: "box", size: [300, 20, 10] } }],
  };

  it("previews the plan after, shows before on request, and can leave the cut out", async () => {
    const bar = model(
      [
        region({
          positions: [0, 0, 0, 300, 0, 0, 0, 20, 0, 300, 20, 0, 0, 0, 10, 300, 0, 10, 0, 20, 10, 300, 20, 10],
          // prettier-ignore
          indices: [0,2,1, 1,2,3, 4,5,6, 5,7,6, 0,1,4, 1,5,4, 2,6,3, 3,6,7, 0,4,2, 2,4,6, 1,3,5, 3,7,5],
        }),
      ],
      { objects: [{ name: "Bar" }] },
    );
    linkViewport({
      stage: { model: () => bar, overlay: () => true, overlayState: () => ({ spec: null, hidden: false }) },
    } as unknown as ViewportHandle);
    const page = setup(
      { analyze_model: () => check([]), orient_model: () => [way([0, 0, 0], [0, 0, -1], 0, 6000, 10)] },
      BAR,
    );
    const live = vi.spyOn(page.workbench, "startLiveEdit").mockReturnValue(true);
    vi.spyOn(page.workbench, "isLiveEditing").mockReturnValue(true);
    const ended = vi.spyOn(page.workbench, "endLiveEdit").mockReturnValue(undefined);
    const applied = vi.spyOn(page.workbench, "applyEdit").mockReturnValue(true as never);
    await settle();
    await settle();
    await userEvent.click(screen.getByRole("button", { name: "Make it printable" }));
    await settle();
    const cut = screen.getByRole("checkbox", { name: /^Cut it in two across X at 150\.0 mm, with 2 pins/ });
    expect((cut as HTMLInputElement).checked).toBe(true);
    const view = screen.getByRole("radiogroup", { name: "Show in the view" });
    expect(within(view).getByRole("radio", { name: "After" }).getAttribute("aria-checked")).toBe("true");
    expect(live.mock.calls.map(([e]) => e.label)).toEqual(["Make “Bar” printable (cut in two)"]);
    expect(screen.getByText("Yes, in 2 parts")).toBeTruthy();

    await userEvent.click(within(view).getByRole("radio", { name: "Before" }));
    expect(ended.mock.calls).toEqual([[false]]);
    expect(live).toHaveBeenCalledTimes(1);

    // Without the cut nothing is left to change, and the bar still doesn't fit.
    await userEvent.click(cut);
    expect(screen.getByText(/Too big for the .* in one piece\./)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Apply" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(cut);
    // While the preview shows, the workbench's recipe is the previewed one; the plan still
    // names the saved recipe's object.
    act(() => page.workbench.store.setState({ recipe: { ...BAR, features: [] } }));
    await userEvent.click(screen.getByRole("button", { name: "Apply" }));
    const [[edit]] = applied.mock.calls as unknown as [[{ label: string; apply(r: Recipe): Recipe }]];
    expect(edit.label).toBe("Make “Bar” printable (cut in two)");
    expect(edit.apply(BAR).features!.map((f) => [f.name, f.object])).toEqual([
      ["Bar (left)", true],
      ["Bar (right)", true],
    ]);
  });
});
