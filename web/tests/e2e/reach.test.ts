// Every screen of the real page, as a person with a pointer meets it: on each one, every enabled
// control is the element under its centre, nothing is cut off by its container and no two
// sibling labels are drawn over each other (`reachProblems`). Every dialog, popover and menu is
// also read in both themes: each text against what is drawn behind it; and on every screen, in
// both themes, each check box's and radio button's edge against what lies around it. The empty card offers its
// starts, on a new design the Sketch tool's palette is clicked with the mouse at three window
// sizes, with the empty card out of the sketch's way, and the top bar keeps its tools' labels as a
// design's name grows. The workbench is also checked in the real window's font (WebKitGTK draws
// the page in DejaVu Sans) at the window sizes people use, and what floats over the view is kept
// out of the way of the gizmo, the outline's card and the panels' text at those sizes. With
// QM_SCREENSHOTS set, the screens are photographed in both themes.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, type LoopbackApp } from "./loopback";
import { REAL_WINDOW_FONT, startPage } from "./session";
import { openBoxWithLid } from "./start";
import { reachProblems } from "./reach";
import { drawRectangleOn, shotsInThemesOn } from "./viewport-page";

let app: LoopbackApp;
let page: Page;

const shots = (name: string) => shotsInThemesOn(page, "reach", name);

/** Draws the page in a theme, as the appearance setting does. */
async function theme(name: "light" | "dark") {
  await page.evaluate((theme) => {
    document.documentElement.setAttribute("data-theme", theme);
    document.documentElement.style.colorScheme = theme;
    window.dispatchEvent(new CustomEvent("quillmere:theme", { detail: { theme, accent: "teal" } }));
  }, name);
  // Controls fade their colours over a moment: read them once they have (a bar that shows a
  // running check's progress moves on meanwhile, and is not waited for).
  await page.waitForFunction(
    () =>
      !document
        .getAnimations()
        .some(
          (a) =>
            a instanceof CSSTransition &&
            a.playState === "running" &&
            /color|background|border|outline|shadow/.test(a.transitionProperty),
        ),
  );
}

async function closeDialog() {
  await page.keyboard.press("Escape");
  await page
    .locator("dialog:modal")
    .waitFor({ state: "detached", timeout: 5_000 })
    .catch(() => {});
}

/** Renames the open design from its card on the home screen (F2 on the card), then goes back. */
async function renameOpenDesign(name: string) {
  await page.getByRole("button", { name: "Quillmere home" }).click();
  const home = page.getByRole("dialog").filter({ hasText: "Recent designs" });
  await home.getByRole("button", { name: /, open now$/ }).press("F2");
  await home.locator(".card-rename").fill(name);
  await home.locator(".card-rename").press("Enter");
  await page.locator(".design-name").filter({ hasText: name }).waitFor();
  await closeDialog();
}

/** Renames a part in the parts list, as a double-click on its name starts. */
async function renamePart(from: string, to: string) {
  await page.getByRole("tree", { name: "Parts" }).locator(".row-name", { hasText: from }).dblclick();
  await page.locator(".row-rename").fill(to);
  await page.locator(".row-rename").press("Enter");
  await page.getByRole("tree", { name: "Parts" }).locator(".row-name", { hasText: to }).waitFor();
}

/** The controls of an open popover that do not show whole without scrolling it: past the
 * window's edges or the popover's own visible box. */
function outOfSight(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const popover of document.querySelectorAll<HTMLElement>(".popover")) {
      const seen = popover.getBoundingClientRect();
      const top = Math.max(0, seen.top);
      const bottom = Math.min(innerHeight, seen.bottom);
      const left = Math.max(0, seen.left);
      const right = Math.min(innerWidth, seen.right);
      for (const control of popover.querySelectorAll<HTMLElement>("button, input, select, [role=option]")) {
        const box = control.getBoundingClientRect();
        if (box.width === 0 && box.height === 0) continue;
        if (box.top < top - 0.5 || box.bottom > bottom + 0.5 || box.left < left - 0.5 || box.right > right + 0.5)
          out.push(
            `“${control.getAttribute("aria-label") || (control as HTMLInputElement).labels?.[0]?.textContent?.trim() || control.textContent?.trim() || control.tagName}” at ` +
              `${Math.round(box.left)},${Math.round(box.top)}–${Math.round(box.right)},${Math.round(box.bottom)} ` +
              `is out of sight in a window of ${innerWidth} × ${innerHeight}`,
          );
      }
    }
    return out;
  });
}

/** Lets the page's entry animations end before anything is measured. */
const settle = () => page.waitForTimeout(450);

interface Screen {
  name: string;
  /** Brings the screen up from the workbench with the sample open. */
  open: () => Promise<void>;
  /** Takes it down again, back to the plain workbench. */
  close?: () => Promise<void>;
  /** Controls the check leaves out on this screen, each with its reason beside it. */
  skip?: string[];
  /** A dialog, popover or menu: its texts are read in both themes too. */
  overlay?: boolean;
}

const cameraButton = (name: string) => page.locator(".viewport-tools").getByRole("button", { name, exact: true });

/** What floats over the workbench: the texts read in both themes on an overlay's screen. */
const OVERLAYS = "dialog:modal, .popover";

const tab = (name: string) => async () => {
  await page.getByRole("tab", { name, exact: true }).click();
  await page.getByRole("tabpanel", { name }).waitFor();
};

async function closePopover() {
  // A form's own Cancel, since its fields take Escape for themselves.
  const cancel = page.locator(".popover").getByRole("button", { name: "Cancel", exact: true });
  if (await cancel.count()) await cancel.click();
  else await page.keyboard.press("Escape");
  await page.locator(".popover").waitFor({ state: "detached" });
}

/** Clears the selection with a click on an empty spot of the view. */
async function deselect() {
  await page
    .locator(".viewport canvas")
    .first()
    .click({ position: { x: 5, y: 5 } });
}

/** A popover or menu of the top bar, opened by a click on its button and closed by Escape. */
const topBarPopover = (name: string, button: string | RegExp, label: string): Screen => ({
  name,
  open: async () => {
    await page
      .getByRole("banner")
      .getByRole("button", { name: button, exact: typeof button === "string" })
      .click();
    await page
      .locator(".popover")
      .and(page.getByLabel(label, { exact: true }))
      .waitFor();
  },
  close: closePopover,
  overlay: true,
});

const dialog = (name: string, open: () => Promise<void>): Screen => ({
  name: `${name} dialog`,
  open: async () => {
    await open();
    await page.locator("dialog:modal").waitFor();
  },
  close: closeDialog,
  overlay: true,
});

/** Runs a palette command by its label, as a person does with Ctrl+K. */
const command = (label: string) => async () => {
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill(label);
  await page
    .getByRole("listbox", { name: "Commands" })
    .getByRole("option", { name: new RegExp(`^${label}`) })
    .first()
    .click();
};

/** Opens the home screen and the first design card's menu, by its ⋯ button or a right-click. */
async function openCardMenu(by: "button" | "right-click") {
  await page.getByRole("button", { name: "Quillmere home" }).click();
  const home = page.getByRole("dialog").filter({ hasText: "Recent designs" });
  if (by === "button") await home.getByRole("button", { name: "More actions" }).first().click();
  else await home.locator(".card-main").first().click({ button: "right" });
  await page.getByRole("menu", { name: /^Actions for / }).waitFor();
}

async function closeCardMenu() {
  await page.keyboard.press("Escape");
  await closeDialog();
}

const SCREENS: Screen[] = [
  { name: "workbench with a model", open: async () => {} },
  { name: "Shapes tab", open: tab("Shapes"), close: tab("Parts") },
  { name: "Parts tab", open: tab("Parts") },
  { name: "Chat tab", open: tab("Chat"), close: tab("Inspector") },
  { name: "Print tab", open: tab("Print"), close: tab("Inspector") },
  {
    // A separate print object's row carries the tag beside the name.
    name: "Parts tab with a separate print object named at length",
    open: async () => {
      await tab("Parts")();
      await renamePart("Lid", "Lid with a finger grip");
    },
    close: () => renamePart("Lid with a finger grip", "Lid"),
  },
  {
    // The badge counts the print issues: the model is larger than a small printer's bed.
    name: "Print tab's badge",
    open: async () => {
      await page.getByRole("combobox", { name: "Printer" }).selectOption("custom");
      const width = page.getByRole("textbox", { name: "Custom printer size Width (mm)" });
      await width.fill("20");
      await width.press("Enter");
      // Once the check has run: the count, not the spinner.
      await page.locator('[data-tab="print"] .badge:not(.busy)').waitFor();
    },
    close: async () => {
      await page.getByRole("combobox", { name: "Printer" }).selectOption("bambu-x1");
    },
  },
  {
    name: "Inspector tab with a part selected",
    open: async () => {
      await tab("Inspector")();
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
    },
  },
  {
    name: "paint",
    open: async () => {
      await page.getByRole("button", { name: "Paint", exact: true }).click();
      await page.locator('[data-tool="paint"][aria-pressed="true"]').waitFor();
    },
    close: async () => page.keyboard.press("v"),
  },
  ...[
    // Seen from the top the z axis runs towards the viewer, from the front the y axis does.
    { view: "", camera: "3/4" },
    { view: " from the top", camera: "Top" },
    { view: " from the front", camera: "Front" },
  ].map(({ view, camera }) => ({
    name: `precision tools (Align)${view}`,
    open: async () => {
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
      const align = page.getByRole("button", { name: "Align", exact: true });
      if (await align.isVisible()) await align.click();
      else {
        await page.getByRole("button", { name: "Precision tools", exact: true }).click();
        await page.getByRole("menuitemcheckbox", { name: /^Align/ }).click();
      }
      await page.locator(".tool-banner").waitFor();
      await cameraButton(camera).click();
      // The camera's move, and the dots placed where it ends.
      await page.waitForTimeout(1200);
    },
    close: async () => {
      await page.keyboard.press("Escape");
      // Back to the 3/4 view the other screens are seen from.
      await cameraButton("3/4").click();
    },
  })),
  {
    name: "export dialog",
    open: async () => {
      await page.getByRole("button", { name: "Export", exact: true }).click();
      await page.getByRole("dialog", { name: "Export" }).waitFor();
    },
    close: closeDialog,
    overlay: true,
  },
  dialog("settings", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
  }),
  dialog("about", command("About Quillmere")),
  dialog("keyboard sheet", async () => {
    await deselect();
    await page.keyboard.press("?");
  }),
  {
    name: "command palette",
    open: async () => {
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog", { name: "Command palette" }).waitFor();
      // The highlighted row moves down to one with a detail and a key.
      await page.keyboard.press("ArrowDown");
    },
    close: closeDialog,
    overlay: true,
  },
  {
    name: "command palette searching",
    open: async () => {
      await page.keyboard.press("Control+k");
      await page.getByRole("combobox", { name: "Search commands" }).fill("dark");
      await page.getByRole("listbox", { name: "Commands" }).getByRole("option").first().waitFor();
    },
    close: closeDialog,
    overlay: true,
  },
  topBarPopover("design popover", /^Project: /, "Designs"),
  topBarPopover("Colors popover", /^Colors: /, "Colors"),
  topBarPopover("snapping popover", /^Snapping: /, "Snapping"),
  topBarPopover("history menu", "History", "History"),
  // At this width the bar gathers the precision tools into one menu.
  topBarPopover("precision tools menu", "Precision tools", "Precision tools"),
  {
    name: "a part's menu in the parts list",
    open: async () => {
      await tab("Parts")();
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click({ button: "right" });
      await page.getByRole("menu").waitFor();
    },
    close: closePopover,
    overlay: true,
  },
  {
    name: "a color's list in the inspector",
    open: async () => {
      await tab("Inspector")();
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
      await page
        .getByRole("tabpanel", { name: "Inspector" })
        .getByRole("button", { name: /^Color: / })
        .first()
        .click();
      await page.locator(".popover").waitFor();
    },
    close: closePopover,
    overlay: true,
  },
  {
    name: "the paint bar's new color",
    open: async () => {
      await page.getByRole("button", { name: "Paint", exact: true }).click();
      await page.locator(".paint-bar").getByRole("button", { name: "New color…" }).click();
      await page.locator(".popover").waitFor();
    },
    close: async () => {
      await closePopover();
      await page.keyboard.press("v");
    },
    overlay: true,
  },
  {
    name: "a new dimension in the inspector",
    open: async () => {
      await tab("Inspector")();
      await deselect();
      await page.getByRole("button", { name: "Add a dimension" }).click();
      await page.locator(".popover").waitFor();
    },
    close: closePopover,
    overlay: true,
  },
  {
    name: "the view's menu",
    open: async () => {
      await page.keyboard.press("Escape");
      const view = (await page.locator(".viewport").boundingBox())!;
      await page.mouse.click(view.x + 30, view.y + view.height - 90, { button: "right" });
      await page.getByRole("menu").waitFor();
    },
    close: closePopover,
    overlay: true,
  },
  dialog("My AMS", async () => {
    await tab("Inspector")();
    await deselect();
    await page
      .getByRole("tabpanel", { name: "Inspector" })
      .getByRole("button", { name: "My AMS", exact: true })
      .click();
  }),
  {
    name: "home screen over the design",
    open: async () => {
      await page.getByRole("button", { name: "Quillmere home" }).click();
      await page.getByRole("dialog").filter({ hasText: "Recent designs" }).waitFor();
    },
    close: closeDialog,
    overlay: true,
  },
  {
    name: "a design card's menu on the home screen",
    open: () => openCardMenu("button"),
    close: closeCardMenu,
    overlay: true,
  },
  {
    name: "the question before deleting a design",
    open: async () => {
      await openCardMenu("button");
      await page.getByRole("menuitem", { name: /^Delete…/ }).click();
      await page.getByRole("dialog", { name: "Delete this design?" }).waitFor();
    },
    close: async () => {
      await page.getByRole("dialog", { name: "Delete this design?" }).getByRole("button", { name: "Cancel" }).click();
      while (await page.locator("dialog:modal").count()) await closeDialog();
    },
    overlay: true,
  },
  {
    name: "a design card's right-click menu on the home screen",
    open: () => openCardMenu("right-click"),
    close: closeCardMenu,
    overlay: true,
  },
];

describe.skipIf(!quillmere.path)("what a person can reach on each screen", () => {
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1400, height: 900, stepTimeout: 15_000 }));
  });
  afterAll(async () => {
    await app?.close();
  });

  it("home screen", async () => {
    await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).waitFor();
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
    await settle();
    expect(await reachProblems(page)).toEqual([]);
    await openBoxWithLid(page);
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
    await shots("top-bar");
  });

  it.each(SCREENS)("$name", async ({ name, open, close, skip, overlay }) => {
    const problems: string[] = [];
    try {
      await open();
      await settle();
      // Check boxes and radio buttons are read in both themes wherever they are: the side
      // panels' as well as the overlays'.
      const contrast = overlay ? OVERLAYS : undefined;
      problems.push(...(await reachProblems(page, { skip, contrast, edges: true })));
      await theme("dark");
      problems.push(...(await reachProblems(page, { skip, contrast, edges: true })).map((p) => `dark: ${p}`));
      if (overlay) await shots(name.replace(/\W+/g, "-"));
      await theme("light");
    } finally {
      await close?.();
    }
    expect(problems).toEqual([]);
  });

  it("keeps the tools' labels as the design's name grows, and cuts the name first", async () => {
    const bar = page.getByRole("banner");
    for (const name of ["Box with lid for pens", "Box with lid for the pens and pencils on my desk", "Box with lid"]) {
      await renameOpenDesign(name);
      await settle();
      expect(await bar.getAttribute("data-fold"), name).not.toContain("end");
      expect(await bar.getByRole("button", { name: "Select", exact: true }).innerText(), name).toBe("Select");
      expect(await reachProblems(page, { within: ".topbar" }), name).toEqual([]);
    }
  });

  it("the empty card offers its three starts in order", async () => {
    await page.keyboard.press("Control+n");
    const card = page.locator(".empty-card").filter({ hasText: "Start your model" });
    await card.waitFor();
    await page.waitForFunction(() => !(document.querySelector(".status-text")?.textContent ?? "").includes("…"));
    const buttons = await card.locator(".empty-actions button").allTextContents();
    expect(buttons).toEqual(["Add a shape", "Describe it", "Import…"]);
    await settle();
    await shots("empty-card");
    expect(await reachProblems(page)).toEqual([]);
    await card.getByRole("button", { name: "Add a shape" }).click();
    await page.getByRole("tab", { name: "Shapes", exact: true, selected: true }).waitFor();
    await tab("Parts")();
  });

  it.each([
    { width: 1400, height: 900 },
    { width: 1600, height: 1000 },
    // Both panels open leave a narrow view, whose camera buttons draw closer together.
    { width: 1100, height: 800 },
  ])("sketch on a new design at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    // V leaves a sketch that an earlier row left on.
    await page.keyboard.press("v");
    await page.getByText("Start your model").waitFor();
    await page.keyboard.press("k");
    const palette = page.getByRole("toolbar", { name: "Sketch" });
    await palette.waitFor();
    // The tool stays the one last chosen: the line, so that the click below is what chooses.
    await page.keyboard.press("l");
    await page.getByText("Click to start an outline on the bed · Alt: no snapping").waitFor();
    await settle();
    await shots(`sketch-${width}`);
    expect(await reachProblems(page)).toEqual([]);
    // The sketch draws on the middle of the bed: the empty card gives way to it.
    expect(await page.getByText("Start your model").isVisible()).toBe(false);
    const rectangle = palette.getByRole("button", { name: /^Rectangle/ });
    expect(await rectangle.getAttribute("aria-pressed")).toBe("false");
    const box = (await rectangle.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await rectangle.getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("v");
    await page.getByText("Start your model").waitFor();
  });
});

// The real window draws the page in a wider font than Chromium picks: its top bar folds at other
// widths and its lists and labels need more room. The screens a person meets first, at the
// window sizes people use.
describe.skipIf(!quillmere.path)("the workbench in the real window's font", () => {
  const SIZES = [
    { width: 1290, height: 840 },
    { width: 1400, height: 900 },
    { width: 1600, height: 1000 },
  ];
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1290, height: 840, stepTimeout: 15_000, font: REAL_WINDOW_FONT }));
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
  });
  afterAll(async () => {
    await app?.close();
  });

  it.each(SIZES)("the home screen at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    await page.getByRole("dialog").filter({ hasText: "Start from a sample" }).waitFor();
    await settle();
    expect(await reachProblems(page)).toEqual([]);
  });

  it.each(SIZES)("an empty design at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    if (await page.locator("dialog:modal").count()) await closeDialog();
    await page.getByText("Start your model").waitFor();
    await settle();
    await shots(`font-empty-${width}`);
    expect(await reachProblems(page)).toEqual([]);
  });

  it.each(SIZES)("a sample and its design popover at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    if (!(await page.locator(".design-name").filter({ hasText: "Box with lid" }).count())) {
      await page.getByRole("button", { name: "Quillmere home" }).click();
      await openBoxWithLid(page);
    }
    await settle();
    await shots(`font-sample-${width}`);
    const problems = await reachProblems(page);
    await page.locator(".design-button").click();
    await page.locator(".popover").waitFor();
    await settle();
    problems.push(...(await reachProblems(page)));
    await closePopover();
    expect(problems).toEqual([]);
  });

  // A colour without a material shows the field's placeholder instead, which must fit whole.
  it.each(SIZES)("a colour without a material at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    if (!(await page.locator(".design-name").filter({ hasText: "Box with lid" }).count())) await openBoxWithLid(page);
    await page.getByRole("tab", { name: "Inspector", exact: true }).click();
    const inspector = page.getByRole("tabpanel", { name: "Inspector" });
    const material = inspector.locator('input[placeholder="+ Material"]').first();
    if (await material.inputValue()) {
      await material.fill("");
      await material.press("Enter");
      await expect.poll(() => material.inputValue()).toBe("");
    }
    await material.blur();
    await settle();
    expect(await reachProblems(page, { within: ".color-rows" })).toEqual([]);
  });

  // A part's colour list, opened beside the window's right edge, grows into the wider and taller
  // new-colour form: the form moves to stay inside the window, over the list's button when a
  // short window leaves room on neither side of it, with its swatches and buttons in reach.
  it.each([
    { width: 1290, height: 840 },
    { width: 1380, height: 840 },
    { width: 1380, height: 900 },
  ])("the new color form from the inspector at $width × $height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    if (!(await page.locator(".design-name").filter({ hasText: "Box with lid" }).count())) await openBoxWithLid(page);
    await page.getByRole("tab", { name: "Parts", exact: true }).click();
    await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
    await page.getByRole("tab", { name: "Inspector", exact: true }).click();
    await page
      .getByRole("tabpanel", { name: "Inspector" })
      .getByRole("button", { name: /^Color: / })
      .first()
      .click();
    await page.locator(".popover").getByRole("option", { name: "New color…" }).click();
    await page.locator(".popover").getByRole("button", { name: "Add color", exact: true }).waitFor();
    await settle();
    await shots(`font-new-color-${width}x${height}`);
    const problems = [...(await reachProblems(page)), ...(await outOfSight(page))];
    // The form's Cancel goes back to the list, which Escape closes.
    await page.locator(".popover").getByRole("button", { name: "Cancel", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.locator(".popover").waitFor({ state: "detached" });
    expect(problems).toEqual([]);
  });
});

// What floats over the view keeps out of the way of what is worked on: the camera buttons and the
// view cube move aside while a gizmo handle would lie under them, the revolve's hint stays clear of the outline's
// card, the print check's sentences take the panel's width and its figures stay on one line, and
// in dark the home screen's thumbnails show the model on the card's dark colour.
describe.skipIf(!quillmere.path)("the view's tools and the panels out of each other's way", () => {
  const SIZES = [
    { width: 1290, height: 840 },
    { width: 1400, height: 900 },
    { width: 1600, height: 1000 },
  ];
  type Hook = {
    stage: {
      canvas: HTMLCanvasElement;
      setCamera(position: number[], target: number[]): void;
      tools: {
        handlePoints(): { key: string; at: [number, number]; world: number[] }[];
        handleObstacles(): [number, number][];
        camera(): { position: number[]; direction: number[]; right: number[]; up: number[] };
        scaleAt(p: number[]): number;
        request(): void;
      };
    };
  };
  beforeAll(async () => {
    ({ app, page } = await startPage({ width: 1290, height: 840, viewportDebug: true, stepTimeout: 15_000 }));
    await openBoxWithLid(page);
    await page.locator(".viewport-size").filter({ hasText: " mm" }).filter({ hasNotText: "Z up" }).waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  // First, while nothing else of the page is still moving.
  it("shows the home screen's thumbnails on the card's own colour in dark", async () => {
    await page.getByRole("button", { name: "Quillmere home" }).click();
    const home = page.getByRole("dialog").filter({ hasText: "Recent designs" });
    const picture = home.locator("img.card-thumb").first();
    await picture.waitFor({ timeout: 60_000 });
    await theme("dark");
    // The picture of the design's latest change may still be drawn by the back end.
    await expect
      .poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0), {
        timeout: 60_000,
      })
      .toBe(true);
    // The picture's corner, drawn over the card's colour behind it, as the screen shows it.
    const corner = await picture.evaluate((img: HTMLImageElement) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext("2d")!;
      g.fillStyle = getComputedStyle(img).backgroundColor;
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(img, 0, 0);
      const [r, gr, b] = g.getImageData(2, 2, 1, 1).data;
      return 0.2126 * r! + 0.7152 * gr! + 0.0722 * b!;
    });
    await theme("light");
    await shots("home-thumbnails");
    await closeDialog();
    expect(corner).toBeLessThan(80);
  });

  // Each tool of the view's top row, with the handle brought under it: the gizmo's topmost
  // handle under the camera row, the end of a rotate ring under the view cube.
  const TOOLS = [
    { tool: "the camera buttons", place: ".camera-tools", boxes: ".camera-tools button", handle: "", skip: [] },
    // The part stands in the view's top right corner for this: its size labels run past the
    // view's edge with it, as they do wherever a person moves a part to the edge.
    { tool: "the view cube", place: ".view-cube", boxes: ".view-cube", handle: "rotate", skip: [".gizmo-label"] },
  ];
  it.each(SIZES.flatMap((size) => TOOLS.map((t) => ({ ...size, ...t }))))(
    "moves $tool off the gizmo's handles at $width × $height",
    async ({ width, height, tool, place, boxes, handle, skip }) => {
      await page.setViewportSize({ width, height });
      await page.getByRole("tree", { name: "Parts" }).getByRole("treeitem").first().click();
      await cameraButton("3/4").click();
      await page.waitForTimeout(1200);
      // The camera slides sideways until the handle lies under the middle of the tool, as a part
      // moved up to the view's top right corner brings it.
      const target = await page.evaluate(
        ({ place, handle }) => {
          const hook = (window as unknown as { __quillmereViewport: Hook }).__quillmereViewport;
          const { stage } = hook;
          const row = document.querySelector(place)!.getBoundingClientRect();
          const canvas = stage.canvas.getBoundingClientRect();
          const top = stage.tools
            .handlePoints()
            .filter((h) => h.key.startsWith(handle))
            .sort((a, b) => a.at[1] - b.at[1])[0];
          if (!top) return null;
          const dx = row.left + row.width / 2 - canvas.left - top.at[0];
          const dy = row.top + row.height / 2 - canvas.top - top.at[1];
          const s = stage.tools.scaleAt(top.world);
          const c = stage.tools.camera();
          const move = [0, 1, 2].map((i) => (-c.right[i]! * dx + c.up[i]! * dy) * s);
          // The orbit's target: the point ahead of the camera as deep as the handle, moved with it.
          const depth = [0, 1, 2].reduce((sum, i) => sum + (top.world[i]! - c.position[i]!) * c.direction[i]!, 0);
          const position = c.position.map((v, i) => v + move[i]!);
          stage.setCamera(
            position,
            position.map((v, i) => v + c.direction[i]! * depth),
          );
          stage.tools.request();
          return top.key;
        },
        { place, handle },
      );
      await page.waitForTimeout(600);
      const under = await page.evaluate((boxes) => {
        const { stage } = (window as unknown as { __quillmereViewport: Hook }).__quillmereViewport;
        const canvas = stage.canvas.getBoundingClientRect();
        const drawn = [...document.querySelectorAll(boxes)].map((b) => b.getBoundingClientRect());
        // Every point the handles are drawn through, a ring's ends among them, not only the
        // points their labels stand at.
        return stage.tools
          .handleObstacles()
          .filter(([x, y]) =>
            drawn.some(
              (b) =>
                canvas.left + x >= b.left - 4 &&
                canvas.left + x <= b.right + 4 &&
                canvas.top + y >= b.top - 4 &&
                canvas.top + y <= b.bottom + 4,
            ),
          )
          .map(([x, y]) => `${Math.round(x)}, ${Math.round(y)}`);
      }, boxes);
      await shots(`gizmo-under-${place.slice(1)}-${width}`);
      const problems = await reachProblems(page, { skip });
      await page.keyboard.press("Escape");
      await cameraButton("3/4").click();
      expect(target, tool).toBeTruthy();
      expect(under, tool).toEqual([]);
      expect(problems, tool).toEqual([]);
    },
  );

  it.each(SIZES)("keeps the revolve's hint clear of the outline's card at $width × $height", async (size) => {
    await page.setViewportSize(size);
    await page.keyboard.press("Escape");
    await page.keyboard.press("k");
    const card = await drawRectangleOn(page, [40, -75, 0], [50, -65, 0]);
    await card.getByRole("radio", { name: "Revolve" }).click();
    await card.getByRole("radiogroup", { name: "Turn about" }).getByRole("radio", { name: "Pick an edge" }).click();
    const hint = page.locator(".sketch-hint");
    await hint.filter({ hasText: "Click a straight edge" }).waitFor();
    await settle();
    await shots(`revolve-pick-edge-${size.width}`);
    const [h, c] = [(await hint.boundingBox())!, (await card.boundingBox())!];
    const meets = h.x < c.x + c.width && c.x < h.x + h.width && h.y < c.y + c.height && c.y < h.y + h.height;
    const problems = await reachProblems(page);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.keyboard.press("v");
    expect(meets).toBe(false);
    expect(problems).toEqual([]);
  });

  it.each(SIZES)("gives the print check's sentences the panel's width at $width × $height", async (size) => {
    await page.setViewportSize(size);
    await tab("Inspector")();
    // An empty spot of the view clears the selection: the tall model may stand where the first
    // one tried is.
    const canvas = page.locator(".viewport canvas").first();
    const box = (await canvas.boundingBox())!;
    for (const [x, y] of [
      [5, 5],
      [box.width - 5, box.height / 2],
      [5, box.height - 80],
    ] as const) {
      await canvas.click({ position: { x, y } });
      if (await page.getByText("The whole model. Select a part to edit it.").isVisible()) break;
    }
    // A tall model prints for hours: its time is the widest figure.
    for (const [name, value] of [
      ["Height", "150"],
      ["Width", "120"],
    ] as const) {
      const field = page.getByRole("tabpanel", { name: "Inspector" }).getByRole("textbox", { name, exact: true });
      if ((await field.inputValue()) === value) continue;
      await field.fill(value);
      await field.press("Enter");
      await page.getByText("Saved · just now").waitFor({ timeout: 60_000 });
    }
    // A bed too small for it gives the list sentences with their fixes.
    await page.getByRole("combobox", { name: "Printer" }).selectOption("custom");
    for (const [side, value] of [
      ["Width", "100"],
      ["Depth", "50"],
    ] as const) {
      const field = page.getByRole("textbox", { name: `Custom printer size ${side} (mm)` });
      await field.fill(value);
      await field.press("Enter");
    }
    // Its tab's name now carries the count of issues.
    await page.locator('[data-tab="print"]').click();
    await page.getByRole("tabpanel", { name: "Print" }).waitFor();
    try {
      await page.locator(".print-issues li button").first().waitFor({ timeout: 120_000 });
      await page.locator(".print-tile strong").filter({ hasText: " h " }).waitFor({ timeout: 120_000 });
    } finally {
      await shots(`print-check-wait-${size.width}`);
    }
    await settle();
    await shots(`print-check-${size.width}`);
    const looks = await page.evaluate(() => {
      const lines = (el: Element) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      };
      return {
        figures: [...document.querySelectorAll(".print-tile strong")]
          .filter((s) => lines(s) !== 1)
          .map((s) => s.textContent),
        squeezed: [...document.querySelectorAll(".print-issues li")]
          .filter((li) => li.querySelector(":scope > span")!.getBoundingClientRect().width < 0.9 * li.clientWidth)
          .map((li) => li.textContent),
      };
    });
    const problems = await reachProblems(page);
    await page.getByRole("combobox", { name: "Printer" }).selectOption("bambu-x1");
    expect(looks).toEqual({ figures: [], squeezed: [] });
    expect(problems).toEqual([]);
  });
});
