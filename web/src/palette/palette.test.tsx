// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { testPage, testView, WithPage, testSettings } from "../testing/page";
import { CommandPalette } from "./CommandPalette";

afterEach(() => cleanup());

function show() {
  const page = testPage();
  page.workbench.store.setState({ settings: testSettings() });
  page.workbench.applyProjectView(
    testView("p1", { canUndo: true, revision: "r1", revisionNumber: 1, revisionCount: 1 }),
  );
  render(
    <WithPage page={page}>
      <CommandPalette />
    </WithPage>,
  );
  act(() => page.screens.openPalette());
  const dialog = screen.getByRole("dialog", { name: "Command palette" });
  const input = within(dialog).getByRole("combobox");
  return { page, dialog, input };
}

const activeLabel = (dialog: HTMLElement) => dialog.querySelector('[aria-selected="true"] .palette-label')?.textContent;

describe("the command palette", () => {
  it("shows the groups for a blank query and moves with the arrows, wrapping", () => {
    const { dialog, input } = show();
    expect(activeLabel(dialog)).toBe("Undo");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(activeLabel(dialog)).not.toBe("Undo");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(activeLabel(dialog)).toBe("Undo");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(activeLabel(dialog)).toBe("Redo");
    fireEvent.keyDown(input, { key: "Home", ctrlKey: true });
    expect(activeLabel(dialog)).toBe("Undo");
    expect(within(dialog).getByText("Add a shape")).toBeTruthy();
  });

  it("runs the active row with Enter after closing", async () => {
    vi.useFakeTimers();
    try {
      const { page, dialog, input } = show();
      fireEvent.change(input, { target: { value: "udo" } });
      expect(activeLabel(dialog)).toBe("Undo");
      expect(within(dialog).queryByText("Redo", { selector: ".palette-label" })).toBeNull();
      fireEvent.keyDown(input, { key: "Enter" });
      expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
      await act(async () => {
        vi.runAllTimers();
      });
      expect(page.shell.calls.some((c) => c.command === "history")).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("notes why a command is unavailable instead of running it", () => {
    const { dialog, input } = show();
    fireEvent.change(input, { target: { value: "redo" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(within(dialog).getByText("Redo: Nothing to redo", { selector: ".palette-note" })).toBeTruthy();
    fireEvent.change(input, { target: { value: "qqqq" } });
    expect(within(dialog).getByText("Nothing matches “qqqq”. Try “box”, “undo”, “export” or “dark”.")).toBeTruthy();
  });

  it("closes on Escape", () => {
    const { input } = show();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
  });
});
