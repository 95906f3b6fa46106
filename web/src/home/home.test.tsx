// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { testPage, testView, WithPage, testSettings } from "../testing/page";
import { DesignList } from "./DesignList";
import { DeleteDesign, Home } from "./Home";

afterEach(cleanup);

const designs = (n: number, names: string[] = []) =>
  Array.from({ length: n }, (_, i) => ({ id: `d${i}`, name: names[i] ?? `Design ${i}`, updated: 1000 - i }));

function renderList(projects: ReturnType<typeof designs>, openId = "d0") {
  const page = testPage();
  page.shell.answer = (call) => {
    if (call.command === "read_thumbnail") throw new Error("none");
    if (call.command === "delete_project") return projects.filter((p) => p.id !== (call.args as { id: string }).id);
    return null;
  };
  page.workbench.store.setState({ settings: testSettings(), projects });
  page.workbench.applyProjectView(
    testView(openId, { name: projects.find((p) => p.id === openId)!.name, revisionCount: 1, revision: "r" }),
    false,
  );
  render(
    <WithPage page={page}>
      <DesignList variant="home" />
      <DeleteDesign />
    </WithPage>,
  );
  return page;
}

describe("the design list", () => {
  it("has no search box with 8 designs", () => {
    renderList(designs(8));
    expect(screen.queryByRole("searchbox", { name: "Search designs" })).toBeNull();
  });

  it("has one with 9, and it matches accents loosely", async () => {
    const user = userEvent.setup();
    renderList(designs(9, ["Open one", "Café stand", "Cafe table", "Hook"]));
    const box = screen.getByRole("searchbox", { name: "Search designs" });
    expect(box.getAttribute("placeholder")).toBe("Search 9 designs");
    await user.type(box, "cafÉ");
    const cards = screen
      .getAllByRole("button", { name: /, (edited|open)/ })
      .map((b) => b.querySelector(".card-name")?.textContent);
    expect(cards).toEqual(["Café stand", "Cafe table"]);
    await user.keyboard("{Escape}");
    expect((box as HTMLInputElement).value).toBe("");
  });

  it("says so when a search finds nothing", async () => {
    const user = userEvent.setup();
    renderList(designs(9));
    await user.type(screen.getByRole("searchbox"), "zzz");
    expect(screen.getByText("No designs match “zzz”")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Clear the search" }));
    expect(screen.getAllByRole("button", { name: /^Design \d/ })).toHaveLength(9);
  });

  it("labels the open design's card and the others by their time", () => {
    renderList(designs(2));
    expect(screen.getByRole("button", { name: "Design 0, open now" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Design 1, edited / })).toBeTruthy();
  });

  it("renames inline with F2 and ignores it on the open design during an import", async () => {
    const user = userEvent.setup();
    const page = renderList(designs(2));
    act(() => page.workbench.store.setState({ job: { kind: "import", status: "Importing x.stl…" } }));
    screen.getByRole("button", { name: "Design 0, open now" }).focus();
    await user.keyboard("{F2}");
    expect(screen.queryByRole("textbox", { name: "Design name" })).toBeNull();
    act(() => page.workbench.store.setState({ job: null }));
    screen.getByRole("button", { name: "Design 0, open now" }).focus();
    await user.keyboard("{F2}");
    const field = screen.getByRole("textbox", { name: "Design name" }) as HTMLInputElement;
    expect(field.maxLength).toBe(90);
    await user.clear(field);
    await user.type(field, "  A   new name {Enter}");
    expect(page.shell.calls.find((c) => c.command === "rename_project")?.args).toEqual({
      id: "d0",
      name: "A new name",
    });
  });

  it("opens the card menu with Shift+F10 and focuses its first item; Escape returns focus", async () => {
    const user = userEvent.setup();
    renderList(designs(2));
    const card = screen.getByRole("button", { name: /^Design 1, edited/ });
    card.focus();
    await user.keyboard("{Shift>}{F10}{/Shift}");
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((i) => i.textContent),
    ).toEqual(["Open", "RenameF2", "Duplicate", "Show in folder", "Delete…Del"]);
    expect(document.activeElement?.textContent).toBe("Open");
    await user.keyboard("{ArrowUp}");
    expect(document.activeElement?.textContent).toBe("Delete…Del");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement?.className).toContain("card-more");
  });

  it("asks before deleting, with the design's name, and deletes only on Delete", async () => {
    const user = userEvent.setup();
    const page = renderList(designs(2));
    screen.getByRole("button", { name: /^Design 1, edited/ }).focus();
    await user.keyboard("{Delete}");
    const dialog = screen.getByRole("dialog", { name: "Delete this design?" });
    expect(dialog.textContent).toContain(
      "“Design 1” and all its history will be deleted from this computer. Files you exported are kept. This can’t be undone.",
    );
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(page.shell.calls.some((c) => c.command === "delete_project")).toBe(false);
    screen.getByRole("button", { name: /^Design 1, edited/ }).focus();
    await user.keyboard("{Delete}");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(page.shell.calls.find((c) => c.command === "delete_project")?.args).toEqual({ id: "d1" });
  });
});

describe("the home screen", () => {
  it("leaves the kept untouched design out and greets on the first run", () => {
    const page = testPage();
    page.workbench.store.setState({
      settings: testSettings(),
      projects: [{ id: "n", name: "Untitled model", updated: 1 }],
    });
    page.workbench.applyProjectView(testView("n", { name: "Untitled model" }), false);
    page.screens.showHome(true);
    render(
      <WithPage page={page}>
        <Home />
      </WithPage>,
    );
    expect(screen.getByText("Welcome")).toBeTruthy();
    expect(screen.queryByText("Recent designs")).toBeNull();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("New design");
    expect(screen.getAllByRole("button", { name: /Box with lid/ })).toHaveLength(1);
  });
});
