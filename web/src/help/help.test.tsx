// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { testPage, WithPage } from "../testing/page";
import { HelpSheet, useHelpKey } from "./HelpSheet";
import { actionsOfKey, keyOf, searchSheet } from "./shortcuts";

afterEach(cleanup);

describe("the shortcut tables", () => {
  const rows: [string, { map: string; action: string }[]][] = [
    ["Ctrl+Z", [{ map: "workbench", action: "undo" }]],
    [
      "L",
      [
        { map: "precision", action: "align" },
        { map: "sketch", action: "line" },
      ],
    ],
    ["Home", [{ map: "view", action: "fitAll" }]],
    ["?", [{ map: "precision", action: "help" }]],
    ["Ctrl+Q", []],
  ];
  it.each(rows)("%s", (key, actions) => expect(actionsOfKey(key)).toEqual(actions));
  it("answers an action's key", () => {
    expect(keyOf("workbench", "palette")).toBe("Ctrl+K");
    expect(keyOf("view", "bottom")).toBe("Ctrl+7");
  });
  it("finds the four Ctrl+Shift rows for ctrl shift", () => {
    const found = searchSheet("ctrl shift").flatMap((s) => s.rows.map((r) => r[0]));
    expect(found).toEqual(["Ctrl+Shift+V", "Ctrl+Shift+G", "Ctrl+Shift+H", "Ctrl+Shift+drag"]);
    expect(searchSheet("zzz")).toEqual([]);
  });
});

function Host() {
  useHelpKey();
  return (
    <>
      <textarea aria-label="Describe a model or a change" />
      <HelpSheet />
    </>
  );
}

describe("the help sheet", () => {
  it("opens on ? outside text fields, types ? inside them, and searches", async () => {
    const page = testPage();
    render(
      <WithPage page={page}>
        <Host />
      </WithPage>,
    );
    const box = screen.getByRole("textbox", { name: "Describe a model or a change" }) as HTMLTextAreaElement;
    await userEvent.type(box, "why?");
    expect(box.value).toBe("why?");
    expect(screen.queryByRole("dialog")).toBeNull();
    box.blur();
    fireEvent.keyDown(window, { key: "?" });
    const sheet = await screen.findByRole("dialog", { name: "Keyboard and mouse" });
    expect(document.activeElement).toBe(within(sheet).getByRole("button", { name: "Close" }));
    fireEvent.change(within(sheet).getByRole("searchbox", { name: "Search shortcuts" }), {
      target: { value: "ctrl shift" },
    });
    expect(within(sheet).getAllByRole("definition")).toHaveLength(4);
    fireEvent.change(within(sheet).getByRole("searchbox", { name: "Search shortcuts" }), {
      target: { value: "teleport" },
    });
    expect(within(sheet).getByText("No shortcut matches “teleport”.")).toBeTruthy();
    fireEvent.keyDown(sheet, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
