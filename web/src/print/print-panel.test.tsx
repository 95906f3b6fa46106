// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { readOverlay } from "../model/overlay";
import { overlayBytes } from "../testing/analysis";
import type { Invocation } from "../testing/fake-shell";
import { testPage, testView, WithPage } from "../testing/page";
import { PrintBadge, PrintPanel } from "./PrintPanel";

afterEach(cleanup);

const summary = (fields: Record<string, unknown> = {}) => ({
  volume: 1000,
  overhangArea: 120,
  thinWallArea: 0,
  minThickness: 2,
  bodies: 1,
  floatingBodies: 0,
  bedContactArea: 400,
  height: 12,
  layers: 60,
  filaments: [{ filament: "main", volume: 1000, grams: 12.4, meters: 4.16, purgeGrams: 0 }],
  colorChanges: 0,
  colorChangeLayers: 0,
  purgeGrams: 0,
  printTime: 1500,
  ...fields,
});
const result = (warnings: string[]) => ({ objects: [{ ...summary(), name: "Box" }], total: summary(), warnings });
const TA01 = [{ overhang: [0, 200, 0, 70], thickness: [3, 0.5, Infinity, 1] }];

function setup(
  answers: Record<string, (c: Invocation) => unknown>,
  shown = { key: "p1:r3", draft: false, preview: false },
) {
  const page = testPage();
  page.shell.answer = (call) => answers[call.command]?.(call) ?? null;
  page.workbench.applyProjectView(testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3 }), false);
  page.workbench.store.setState((s) => ({ shown, right: { ...s.right, tab: "print", open: true } }));
  render(
    <WithPage page={page}>
      <PrintBadge />
      <PrintPanel />
    </WithPage>,
  );
  return page;
}
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the print panel", () => {
  it("reads back the test doubles' overlay documents", () => {
    const [region] = readOverlay(overlayBytes(TA01));
    expect([...region!.overhang]).toEqual([0, 200, 0, 70]);
    expect([...region!.thickness]).toEqual([3, 0.5, Infinity, 1]);
  });

  it("shows an up-to-date check with its tiles, issues and badge", async () => {
    setup({
      analyze_model: () =>
        result(["1 cm² of overhangs steeper than 45° need supports.", "The model changes color on 3 layers."]),
      read_analysis: () => overlayBytes(TA01),
    });
    await settle();
    await settle();
    expect(document.querySelector(".print-status")!.textContent).toBe(
      "Up to date · 0.2\u00a0mm layers · 0.4\u00a0mm nozzle",
    );
    expect(screen.getByText("≈ 25 min")).toBeTruthy();
    expect(screen.getByText("12 g")).toBeTruthy();
    expect(screen.getByText("4.2 m")).toBeTruthy();
    expect(screen.getByText("60 layers")).toBeTruthy();
    const issues = screen.getByRole("region", { name: "To check" });
    expect(within(issues).getByText("To check · 1")).toBeTruthy();
    expect(within(issues).getByRole("button", { name: "Show" })).toBeTruthy();
    expect(screen.getByLabelText("1 print issue")).toBeTruthy();
    // Without a viewport to paint on, the overlay can't match the model shown.
    await userEvent.click(screen.getByRole("radio", { name: "Overhangs" }));
    await settle();
    expect(screen.getByText("The check doesn’t match the model shown. Check again.")).toBeTruthy();
  });

  it("says a check with no problems prints without supports", async () => {
    setup({ analyze_model: () => result([]) });
    await settle();
    await settle();
    expect(screen.getByText("No problems found: it should print without supports.")).toBeTruthy();
  });

  it("waits for the saved model while a preview shows, and keeps the older check faded", async () => {
    const page = setup({ analyze_model: () => result([]) });
    await settle();
    await settle();
    act(() => page.workbench.store.setState({ shown: { key: "p1:preview-4", draft: false, preview: true } }));
    await settle();
    expect(screen.getByText("Checks the saved model once it shows.")).toBeTruthy();
    expect(screen.getByText("For the saved model.")).toBeTruthy();
  });

  it("shows a failed check as an alert with Try again", async () => {
    setup({
      analyze_model: () => {
        throw new Error("The model can't be analysed: it has no solid parts.");
      },
    });
    await settle();
    await settle();
    const alert = screen.getByRole("alert");
    expect(within(alert).getByText("The model can't be analysed: it has no solid parts.")).toBeTruthy();
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});
