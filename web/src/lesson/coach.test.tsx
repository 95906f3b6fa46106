// @vitest-environment happy-dom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SidePanel } from "../shell/Panels";
import { testPage, testView, WithPage } from "../testing/page";
import { newLesson } from "../workbench/lesson";
import { Coach } from "./Coach";
import { coachTargets, findTarget, placeCard, placeCompleteCard } from "./coach";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A document made of the given HTML, every element pointable. */
function docOf(html: string) {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  return { querySelectorAll: (s: string) => doc.body.querySelectorAll(s) };
}
const always = () => true;
const lesson = (step: number, extra = {}) => ({ ...newLesson("p1"), step, ...extra });

describe("coach targets", () => {
  const SHAPES_CLOSED = `<div class="side left"><nav class="rail"><button aria-label="Parts"></button><button aria-label="Shapes"></button></nav></div>`;
  const SHAPES_OTHER = `<div class="side left"><div role="tablist"><button role="tab" data-tab="shapes">Shapes</button></div>
    <div role="tabpanel" aria-label="Shapes"><button role="tab">Basic</button><button role="tab">Holes</button><button>Cylinder</button></div></div>`;
  const tile = (id: string, name: string) =>
    `<button class="tile" data-item="${id}" aria-label="${name}">${name}</button>`;
  const SHAPES_BASIC = SHAPES_OTHER.replace("<button>Cylinder</button>", tile("box", "Box"));
  // The categories as the panel shows them: chips of short names ahead of the tiles.
  const chips = `<div role="tabpanel" aria-label="Shapes"><button class="chip">Basic</button><button class="chip">Text</button>`;
  const TEXT_TILE = `<div class="side left">${chips}${tile("text", "Text")}</div></div>`;
  const TEXT_HIDDEN = `<div class="side left">${chips}${tile("box", "Box")}</div></div>`;
  const rows: [string, string, string][] = [
    ["the rail's Shapes button with the panel closed", SHAPES_CLOSED, "Open Shapes, then click Box."],
    ["Basic once the panel shows another category", SHAPES_OTHER, "Choose Basic, then click Box."],
    ["the Box tile once it shows", SHAPES_BASIC, "Click Box. It lands in the middle of the bed."],
  ];
  it.each(rows)("step 1 points at %s", (_n, html, sentence) => {
    const found = findTarget(
      coachTargets({ lesson: lesson(0), selection: [], textExists: false }),
      docOf(html),
      always,
    );
    expect(found.sentence).toBe(sentence);
    expect(found.element).not.toBeNull();
  });

  const textRows: [string, string, string, string][] = [
    [
      "the Text tile, not the Text chip before it",
      TEXT_TILE,
      "Click Text. With the box selected, it lands on top of it.",
      "tile",
    ],
    ["the Text chip while another category shows", TEXT_HIDDEN, "Choose Text here, then click the Text shape.", "chip"],
  ];
  it.each(textRows)("step 3 points at %s", (_n, html, sentence, className) => {
    const found = findTarget(
      coachTargets({ lesson: lesson(2, { box: "box" }), selection: ["box"], textExists: false }),
      docOf(html),
      always,
    );
    expect(found.sentence).toBe(sentence);
    expect(found.element?.className).toBe(className);
  });

  // The inspector as it shows a selected text part.
  const INSPECTOR = `<div class="side right"><div class="text-editor"><label class="field-row"><span>Text</span><input value="Text"></label></div>
    <div class="field-row"><span>Color</span><button class="color-select" aria-label="Color: Default · Main"></button></div></div>`;
  const inspectorRows: [string, number, string, string][] = [
    ["the Text field", 2, "Type your name here, then press Enter.", "INPUT"],
    ["the colour button", 3, "Choose New color… and add one: your name prints in its own filament.", "BUTTON"],
  ];
  it.each(inspectorRows)("with the text selected, points at %s", (_n, step, sentence, tag) => {
    const found = findTarget(
      coachTargets({ lesson: lesson(step, { box: "box", text: "text" }), selection: ["text"], textExists: true }),
      docOf(INSPECTOR),
      always,
    );
    expect(found.sentence).toBe(sentence);
    expect(found.element?.tagName).toBe(tag);
  });

  it("says the last sentence without a ring when nothing is on screen", () => {
    const found = findTarget(coachTargets({ lesson: lesson(0), selection: [], textExists: false }), docOf(""), always);
    expect(found).toMatchObject({ element: null, sentence: "Open Shapes, then click Box." });
  });

  it("follows the selection on the later steps", () => {
    const at = (step: number, selection: string[], textExists = true) =>
      coachTargets({ lesson: lesson(step, { box: "box", text: "text" }), selection, textExists }).map(
        (t) => t.sentence,
      );
    expect(at(1, ["box"])[1]).toBe("Open the Inspector to type the box's size.");
    expect(at(1, [])[0]).toBe("Select the box: click it here or in the view.");
    expect(at(2, [], false)[0]).toBe("Click Text. With the box selected, it lands on top of it.");
    expect(at(2, ["text"])[0]).toBe("Type your name here, then press Enter.");
    expect(at(3, ["box"])[1]).toBe("Click your name to select it.");
    expect(at(4, [])).toEqual(["Click Export, then Export… to save a file that opens in Bambu Studio ready to print."]);
  });
});

describe("placing the card", () => {
  const win = { width: 1200, height: 800 };
  const card = { width: 320, height: 150 };
  const rows: [string, Parameters<typeof placeCard>[0], ReturnType<typeof placeCard>][] = [
    ["no target: bottom centre", null, { left: 440, top: 602, arrow: null, arrowAt: 0 }],
    [
      "a big target: over its bottom",
      { left: 0, top: 0, width: 700, height: 300 },
      { left: 190, top: 126, arrow: null, arrowAt: 0 },
    ],
    [
      "left of the window: to its right",
      { left: 20, top: 100, width: 40, height: 40 },
      { left: 74, top: 80, arrow: "left", arrowAt: 40 },
    ],
    [
      "right of the window: to its left",
      { left: 1100, top: 300, width: 40, height: 40 },
      { left: 766, top: 280, arrow: "right", arrowAt: 40 },
    ],
    [
      "in the middle: below",
      { left: 580, top: 100, width: 40, height: 20 },
      { left: 440, top: 134, arrow: "top", arrowAt: 160 },
    ],
    [
      "in the middle at the bottom: above",
      { left: 580, top: 740, width: 40, height: 20 },
      { left: 440, top: 576, arrow: "bottom", arrowAt: 160 },
    ],
    [
      "near the top edge: kept inside",
      { left: 20, top: 0, width: 40, height: 10 },
      { left: 74, top: 10, arrow: "left", arrowAt: 14 },
    ],
  ];
  it.each(rows)("%s", (_n, target, place) => expect(placeCard(target, card, win)).toEqual(place));
});

describe("placing the completion card", () => {
  const win = { width: 1400, height: 860 };
  const view = { left: 264, top: 48, width: 796, height: 822 };
  it.each<
    [string, typeof view | null, number | null, { width: number; height: number }, { left: number; top: number }]
  >([
    [
      "under the view's top bar, centred over the view",
      view,
      130,
      { width: 320, height: 300 },
      { left: 502, top: 140 },
    ],
    ["a view without its bars: from the view's top", view, null, { width: 320, height: 300 }, { left: 502, top: 58 }],
    [
      "too tall to fit below the bar: kept in the window",
      view,
      130,
      { width: 320, height: 800 },
      { left: 502, top: 50 },
    ],
    ["no view: centred above the window's bottom", null, null, { width: 320, height: 300 }, { left: 540, top: 512 }],
  ])("%s", (_n, v, below, size, want) => expect(placeCompleteCard(v, below, size, win)).toEqual(want));
});

describe("the coach on the page", () => {
  it("rings the Shapes rail button while the Shapes panel is closed, and hides under a dialog", async () => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
      left: 10,
      top: 50,
      width: 30,
      height: 30,
      right: 40,
      bottom: 80,
      x: 10,
      y: 50,
      toJSON: () => ({}),
    } as DOMRect);
    const page = testPage();
    page.workbench.applyProjectView(testView("p1"));
    page.workbench.store.setState((s) => ({ left: { ...s.left, open: false } }));
    act(() => page.lessons.store.setState({ lesson: newLesson("p1") }));
    render(
      <WithPage page={page}>
        <SidePanel side="left" narrow={false} />
        <Coach />
      </WithPage>,
    );
    expect(await screen.findByText("Open Shapes, then click Box.")).toBeTruthy();
    expect(document.querySelector(".coach-ring")).not.toBeNull();
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.append(dialog);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect((document.querySelector(".coach-card") as HTMLElement).hidden).toBe(true);
    expect(document.querySelector(".coach-ring")).toBeNull();
    dialog.remove();
  });

  // The Shapes rail button at 10, 50 (30 px square): the ring reaches 11 px around it, and the
  // card stands to its right, 320 × 150 from 54, 25.
  it.each<[string, [number, number, number, number], boolean, boolean]>([
    ["far from both", [600, 400, 200, 200], true, true],
    ["over the card", [200, 100, 200, 200], true, false],
    ["over the target", [0, 60, 20, 20], false, true],
  ])("keeps the card and its ring off an open popover %s", async (_n, [left, top, width, height], ring, card) => {
    const rect = (l: number, t: number, w: number, h: number) =>
      ({
        left: l,
        top: t,
        width: w,
        height: h,
        right: l + w,
        bottom: t + h,
        x: l,
        y: t,
        toJSON: () => ({}),
      }) as DOMRect;
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      return this.classList.contains("popover") ? rect(left, top, width, height) : rect(10, 50, 30, 30);
    });
    const page = testPage();
    page.workbench.applyProjectView(testView("p1"));
    page.workbench.store.setState((s) => ({ left: { ...s.left, open: false } }));
    act(() => page.lessons.store.setState({ lesson: newLesson("p1") }));
    render(
      <WithPage page={page}>
        <SidePanel side="left" narrow={false} />
        <Coach />
      </WithPage>,
    );
    expect(await screen.findByText("Open Shapes, then click Box.")).toBeTruthy();
    const popover = document.createElement("div");
    popover.className = "popover";
    document.body.append(popover);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect([
      document.querySelector(".coach-ring") !== null,
      !(document.querySelector(".coach-card") as HTMLElement).hidden,
    ]).toEqual([ring, card]);
    popover.remove();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect([
      document.querySelector(".coach-ring") !== null,
      !(document.querySelector(".coach-card") as HTMLElement).hidden,
    ]).toEqual([true, true]);
  });

  // The print check of the exported revision decides whether the tag is called ready to print.
  it.each<[string, string[], string, string]>([
    ["nothing to check", [], "Your name tag is ready to print", "Open the file in Bambu Studio"],
    [
      "one thing to check",
      ["Walls as thin as 0.5 mm near “Text” may not print; 0.8 mm is the minimum for a 0.4 mm nozzle."],
      "Your name tag is exported",
      "The Print tab lists 1 thing to check before you print. Open the file in Bambu Studio",
    ],
    [
      "two things to check",
      [
        "Walls as thin as 0.5 mm near “Text” may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
        "1 cm² of overhangs steeper than 45° need supports.",
        "The model changes color on 3 layers.",
      ],
      "Your name tag is exported",
      "The Print tab lists 2 things to check before you print. Open the file in Bambu Studio",
    ],
  ])("ends with %s", async (_n, warnings, title, text) => {
    const page = testPage();
    page.workbench.applyProjectView(testView("p1", { revision: "r3", revisionNumber: 3, revisionCount: 3 }), false);
    page.workbench.store.setState({ shown: { key: "p1:r3", draft: false, preview: false } });
    const total = { filaments: [], printTime: 60 };
    act(() =>
      page.print.setState({
        checked: {
          key: "p1:r3",
          project: "p1",
          revision: "r3",
          settings: page.print.getState().settings,
          result: { objects: [], total, warnings },
          data: null,
        },
      }),
    );
    act(() => page.lessons.store.setState({ lesson: { ...newLesson("p1"), step: 5, exported: true } }));
    render(
      <WithPage page={page}>
        <Coach />
      </WithPage>,
    );
    const done = await screen.findByRole("dialog", { name: "Lesson complete" });
    expect(done.querySelector(".coach-title")!.textContent).toBe(title);
    expect(done.textContent).toContain(text);
  });

  it("shows the completion card once the dialog the last step ended under closes", async () => {
    const page = testPage();
    page.workbench.applyProjectView(testView("p1"));
    act(() => page.lessons.store.setState({ lesson: { ...newLesson("p1"), step: 4 } }));
    render(
      <WithPage page={page}>
        <Coach />
      </WithPage>,
    );
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.append(dialog);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect((document.querySelector(".coach-card") as HTMLElement).hidden).toBe(true);
    act(() => page.lessons.store.setState({ lesson: { ...newLesson("p1"), step: 5, exported: true } }));
    dialog.remove();
    const done = await screen.findByRole("dialog", { name: "Lesson complete" });
    await act(() => new Promise((r) => setTimeout(r, 150)));
    expect((done as HTMLElement).hidden).toBe(false);
    expect(document.activeElement?.textContent).toBe("Done");
  });
});
