// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tabKey } from "../shell/Panels";
import { Dialog, dialogId } from "./Dialog";
import { Menu, type MenuEntry } from "./Menu";
import { placePopover, Popover } from "./Popover";
import { placeTip, startTooltips, tipAttributes, tipDescription } from "./tooltip";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function MenuHost({ items }: { items: MenuEntry[] }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <button ref={anchor} onClick={() => setOpen(true)}>
        Open menu
      </button>
      <Menu open={open} anchor={anchor} onClose={() => setOpen(false)} label="Things" items={items} />
    </>
  );
}

describe("menus", () => {
  const chosen: string[] = [];
  const item = (label: string, extra: Partial<Extract<MenuEntry, { label: string; onSelect: () => void }>> = {}) => ({
    label,
    onSelect: () => chosen.push(label),
    ...extra,
  });
  const items: MenuEntry[] = [
    { kind: "heading", label: "Heading" },
    item("One"),
    item("Two", { disabled: true }),
    { kind: "separator" },
    item("Three", { checked: true }),
    item("Four"),
  ];

  it("focuses the checked item, moves over enabled items with wrap-around, jumps with Home and End", () => {
    render(<MenuHost items={items} />);
    fireEvent.click(screen.getByText("Open menu"));
    const focused = () => document.activeElement?.querySelector(".menu-label")?.textContent;
    expect(focused()).toBe("Three");
    const menu = screen.getByRole("menu");
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    press("ArrowDown");
    expect(focused()).toBe("Four");
    press("ArrowDown");
    expect(focused()).toBe("One");
    press("ArrowDown");
    expect(focused()).toBe("Three");
    press("ArrowUp");
    press("ArrowUp");
    expect(focused()).toBe("Four");
    press("Home");
    expect(focused()).toBe("One");
    press("End");
    expect(focused()).toBe("Four");
    expect(menu.querySelectorAll('[role="separator"]')).toHaveLength(1);
  });

  it("closes before running the chosen action and returns focus on Escape", () => {
    chosen.length = 0;
    render(<MenuHost items={items} />);
    const anchor = screen.getByText("Open menu");
    anchor.focus();
    fireEvent.click(anchor);
    fireEvent.click(screen.getByText("Two"));
    expect(chosen).toEqual([]);
    fireEvent.click(screen.getByText("Four"));
    expect(chosen).toEqual(["Four"]);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(anchor);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(anchor);
  });
});

describe("tab lists", () => {
  it.each([
    ["Right moves on", "parts", "ArrowRight", "shapes"],
    ["Right wraps", "print", "ArrowRight", "parts"],
    ["Left wraps", "parts", "ArrowLeft", "print"],
    ["Home", "print", "Home", "parts"],
    ["End", "parts", "End", "print"],
  ])("%s", (_name, current, key, expected) => {
    const chosen: string[] = [];
    const list = document.createElement("div");
    tabKey({ key, currentTarget: list, preventDefault() {} } as never, ["parts", "shapes", "print"], current, (id) =>
      chosen.push(id),
    );
    expect(chosen).toEqual([expected]);
  });
});

describe("tooltips", () => {
  it.each([
    ["both", "Ctrl+Z", "go back", "Go back. Shortcut: Ctrl+Z"],
    ["keys alone", "Ctrl+Z", null, "Shortcut: Ctrl+Z"],
    ["detail alone", null, "go back", "Go back"],
    ["neither", null, null, undefined],
  ])("describe %s", (_name, keys, detail, expected) => {
    expect(tipDescription(keys, detail)).toBe(expected);
  });

  it("puts the tip above an element near the bottom edge, and below one near the top", () => {
    const view = { width: 800, height: 600 };
    const tip = { width: 100, height: 40 };
    expect(placeTip({ left: 100, top: 570, width: 40, height: 20 }, tip, view).side).toBe("top");
    expect(placeTip({ left: 100, top: 10, width: 40, height: 20 }, tip, view).side).toBe("bottom");
    // Kept 8 px inside the window.
    expect(placeTip({ left: 790, top: 10, width: 10, height: 20 }, tip, view).left).toBe(692);
    expect(placeTip({ left: 100, top: 300, width: 40, height: 20 }, tip, view, "right")).toEqual({
      left: 146,
      top: 290,
      side: "right",
    });
  });

  it("shows after 400 ms, then after 120 ms within 600 ms of the last tip", () => {
    vi.useFakeTimers();
    const stop = startTooltips(document);
    render(
      <div>
        <button {...tipAttributes("First", "F", "the detail")}>a</button>
        <button {...tipAttributes("Second")}>b</button>
      </div>,
    );
    const tip = document.querySelector<HTMLElement>(".tooltip")!;
    const [a, b] = screen.getAllByRole("button");
    expect(a!.getAttribute("aria-description")).toBe("The detail. Shortcut: F");
    fireEvent.pointerOver(a!, { pointerType: "mouse" });
    act(() => void vi.advanceTimersByTime(399));
    expect(tip.hidden).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(tip.hidden).toBe(false);
    expect(tip.querySelector("kbd")?.textContent).toBe("F");
    expect(tip.querySelector(".tip-detail")?.textContent).toBe("The detail");
    fireEvent.pointerOut(a!, { pointerType: "mouse", relatedTarget: document.body });
    expect(tip.hidden).toBe(true);
    act(() => void vi.advanceTimersByTime(300));
    fireEvent.pointerOver(b!, { pointerType: "mouse" });
    act(() => void vi.advanceTimersByTime(120));
    expect(tip.hidden).toBe(false);
    expect(tip.querySelector(".tip-label")?.textContent).toBe("Second");
    fireEvent.pointerDown(b!);
    expect(tip.hidden).toBe(true);
    // Long after the last tip, the full delay applies again.
    act(() => void vi.advanceTimersByTime(2000));
    fireEvent.pointerOver(a!, { pointerType: "mouse" });
    act(() => void vi.advanceTimersByTime(120));
    expect(tip.hidden).toBe(true);
    stop();
  });

  it("shows over a modal dialog from inside it, and back in the page after", () => {
    vi.useFakeTimers();
    const stop = startTooltips(document);
    render(
      <div>
        <button {...tipAttributes("Outside")}>a</button>
        <Dialog open title="Settings" onClose={() => {}}>
          <button {...tipAttributes("Inside")}>b</button>
        </Dialog>
      </div>,
    );
    const tip = document.querySelector<HTMLElement>(".tooltip")!;
    const hover = (name: string) => {
      fireEvent.pointerOver(screen.getByRole("button", { name }), { pointerType: "mouse" });
      act(() => void vi.advanceTimersByTime(400));
    };
    hover("b");
    expect(tip.parentElement).toBe(screen.getByRole("dialog", { name: "Settings" }));
    hover("a");
    expect(tip.parentElement).toBe(document.body);
    stop();
  });

  it("ignores touch", () => {
    vi.useFakeTimers();
    const stop = startTooltips(document);
    render(<button {...tipAttributes("Tip")}>a</button>);
    fireEvent.pointerOver(screen.getByRole("button"), { pointerType: "touch" });
    act(() => void vi.advanceTimersByTime(1000));
    expect(document.querySelector<HTMLElement>(".tooltip")!.hidden).toBe(true);
    stop();
  });
});

describe("popover placement and dialog ids", () => {
  it.each([
    [
      "below with room",
      { left: 10, top: 10, width: 50, height: 20 },
      200,
      "start",
      { left: 10, top: 34, maxHeight: 558, maxWidth: 782 },
    ],
    [
      "above when taller than the room below",
      { left: 10, top: 500, width: 50, height: 20 },
      200,
      "start",
      { left: 10, top: 296, maxHeight: 488, maxWidth: 782 },
    ],
    [
      "aligned to the end",
      { left: 300, top: 10, width: 50, height: 20 },
      200,
      "end",
      { left: 150, top: 34, maxHeight: 558, maxWidth: 642 },
      undefined,
    ],
    // Wider than the window: from its margin, no wider than the window leaves.
    [
      "wider than the window",
      { left: 700, top: 10, width: 50, height: 20 },
      200,
      "start",
      { left: 8, top: 34, maxHeight: 558, maxWidth: 784 },
      undefined,
      900,
    ],
    // Taller than the room on either side of its anchor: over the anchor, wholly in the window.
    [
      "over its anchor when neither side holds it",
      { left: 10, top: 250, width: 50, height: 20 },
      400,
      "start",
      { left: 10, top: 192, maxHeight: 584, maxWidth: 782 },
    ],
    [
      "from the top margin when it would go up past it",
      { left: 10, top: 330, width: 50, height: 20 },
      400,
      "start",
      { left: 10, top: 8, maxHeight: 584, maxWidth: 782 },
    ],
    [
      "scrolling when taller than the whole window",
      { left: 10, top: 250, width: 50, height: 20 },
      900,
      "start",
      { left: 10, top: 8, maxHeight: 584, maxWidth: 782 },
    ],
    // A card's menu near a dialog's right edge stays 6 px inside the dialog, not the window.
    [
      "inside the dialog it opens from",
      { left: 560, top: 100, width: 30, height: 30 },
      200,
      "start",
      { left: 394, top: 134, maxHeight: 360, maxWidth: 200 },
      { left: 100, top: 50, width: 500, height: 450 },
    ],
  ] as const)("%s", (_name, anchor, height, align, expected, dialog?, width: number = 200) => {
    expect(placePopover(anchor, { width, height }, { width: 800, height: 600 }, align, dialog)).toEqual(expected);
  });

  it("opens inside the modal dialog of its anchor, above the dialog's content", async () => {
    function InDialog() {
      const anchor = useRef<HTMLButtonElement>(null);
      const [open, setOpen] = useState(false);
      return (
        <Dialog open title="Home" onClose={() => {}}>
          <button ref={anchor} onClick={() => setOpen(true)}>
            More actions
          </button>
          <Popover open={open} anchor={anchor} label="Actions" onClose={() => setOpen(false)}>
            <button>Rename</button>
          </Popover>
        </Dialog>
      );
    }
    render(<InDialog />);
    fireEvent.click(screen.getByRole("button", { name: "More actions" }));
    const menu = await screen.findByRole("dialog", { name: "Actions" });
    expect(menu.closest("dialog")).toBe(screen.getByRole("dialog", { name: "Home" }));
  });

  it.each([
    ["Delete this design?", "dialog-delete-this-design-"],
    ["What’s new in Quillmere 1.3", "dialog-what-s-new-in-quillmere-1-3"],
  ])("%s", (title, id) => {
    expect(dialogId(title)).toBe(id);
  });
});

describe("tooltips that follow their element", () => {
  it("follow a change of the label without redrawing themselves forever", async () => {
    vi.useFakeTimers();
    const stop = startTooltips(document);
    const { rerender } = render(<button {...tipAttributes("Before")}>a</button>);
    fireEvent.pointerOver(screen.getByRole("button"), { pointerType: "mouse" });
    act(() => void vi.advanceTimersByTime(400));
    const tip = document.querySelector<HTMLElement>(".tooltip")!;
    let redraws = 0;
    const watch = new MutationObserver(() => redraws++);
    watch.observe(tip, { childList: true, subtree: true });
    rerender(<button {...tipAttributes("After")}>a</button>);
    vi.useRealTimers();
    await new Promise((r) => setTimeout(r, 50));
    expect(tip.querySelector(".tip-label")?.textContent).toBe("After");
    expect(redraws).toBeLessThan(5);
    watch.disconnect();
    stop();
  });
});
