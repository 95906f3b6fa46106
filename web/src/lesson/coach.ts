// Where the lesson coach points at each step, which of its targets is on screen, and where its
// card goes beside the target.
import type { Lesson } from "../workbench/lesson";

export interface CoachTarget {
  /** CSS selectors tried in order; the first element found counts. */
  selectors: string[];
  sentence: string;
}

const cssPath = (path: string) => path.replace(/["\\]/g, "\\$&");
// "{selector} @text={name}": an element of the selector whose label or text is the name.
const named = (selector: string, name: string) => `${selector} @text=${name}`;
const shapeTile = (id: string) => [`.side.left .tile[data-item="${id}"]`];
// A category chip shows the category's short name ("Text" for "Text & symbols").
const category = (...names: string[]) =>
  names.map((name) =>
    named(
      '.side.left [role="tabpanel"] [role="tab"], .side.left [role="tabpanel"] [role="radio"], .side.left [role="tabpanel"] button:not(.tile)',
      name,
    ),
  );
const SHAPES_TAB = ['.side.left [role="tab"][data-tab="shapes"]', '.side.left .rail button[aria-label="Shapes"]'];
const INSPECTOR_TAB = [
  '.side.right [role="tab"][data-tab="inspector"]',
  '.side.right .rail button[aria-label="Inspector"]',
];
const SIZE_FIELDS = ['.vector-field:has(input[aria-label="Size X"])'];
// The inspector's text field is labelled by its row, and its colour is a button that opens the
// colour list ("New color…" at its end).
const TEXT_INPUT = [".side.right .text-editor input"];
const COLOR_PICKER = [".side.right .color-select"];
const EXPORT = [".topbar .export-button"];
const row = (path: string) => [`[data-path="${cssPath(path)}"]`];
const VIEW = [".stage canvas", ".stage"];

export interface CoachView {
  lesson: Lesson;
  selection: readonly string[];
  /** Whether the lesson's text part exists now. */
  textExists: boolean;
}

/** The step's targets in order of preference. */
export function coachTargets({ lesson, selection, textExists }: CoachView): CoachTarget[] {
  const only = (path: string | null) => path !== null && selection.length === 1 && selection[0] === path;
  const t = (selectors: string[], sentence: string) => ({ selectors, sentence });
  switch (lesson.step) {
    case 0:
      return [
        t(shapeTile("box"), "Click Box. It lands in the middle of the bed."),
        t(category("Basic"), "Choose Basic, then click Box."),
        t(SHAPES_TAB, "Open Shapes, then click Box."),
      ];
    case 1:
      if (only(lesson.box))
        return [
          t(
            SIZE_FIELDS,
            "Type 60, 20 and 4 into Size for a tag 60 mm long and 4 mm thick, or drag the white handles in the view.",
          ),
          t(INSPECTOR_TAB, "Open the Inspector to type the box's size."),
        ];
      return [
        t(lesson.box ? row(lesson.box) : [], "Select the box: click it here or in the view."),
        t(VIEW, "Click the box to select it."),
      ];
    case 2:
      if (!textExists || !lesson.text)
        return [
          t(shapeTile("text"), "Click Text. With the box selected, it lands on top of it."),
          t(category("Text & symbols", "Text"), "Choose Text here, then click the Text shape."),
          t(SHAPES_TAB, "Open Shapes, then click Text."),
        ];
      if (only(lesson.text))
        return [
          t(TEXT_INPUT, "Type your name here, then press Enter."),
          t(INSPECTOR_TAB, "Open the Inspector to type your name."),
        ];
      return [
        t(row(lesson.text), "Select the text: click it here or in the view."),
        t(VIEW, "Click the text to select it."),
      ];
    case 3:
      if (only(lesson.text))
        return [
          t(COLOR_PICKER, "Choose New color… and add one: your name prints in its own filament."),
          t(INSPECTOR_TAB, "Open the Inspector to change the color."),
        ];
      return [
        t(lesson.text ? row(lesson.text) : [], "Select your name: click it here or in the view."),
        t(VIEW, "Click your name to select it."),
      ];
    default:
      return [t(EXPORT, "Click Export, then Export… to save a file that opens in Bambu Studio ready to print.")];
  }
}

/** Whether an element can be pointed at: not hidden or inert, at least 2 × 2 px, visible. */
export function pointable(el: Element): boolean {
  if (el.closest("[hidden], [inert], [aria-hidden='true']")) return false;
  const r = el.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return false;
  const style = getComputedStyle(el);
  return style.visibility !== "hidden" && style.display !== "none" && style.opacity !== "0";
}

/** The first target with an element on screen, or null with the last target's sentence. */
export function findTarget(
  targets: readonly CoachTarget[],
  doc: Pick<Document, "querySelectorAll">,
  canPoint: (el: Element) => boolean = pointable,
): { target: CoachTarget | null; element: Element | null; sentence: string } {
  for (const target of targets)
    for (const entry of target.selectors) {
      const [selector, name] = entry.split(" @text=") as [string, string | undefined];
      const named = (el: Element) =>
        name === undefined || el.getAttribute("aria-label") === name || (el.textContent ?? "").trim() === name;
      let found: Element | undefined;
      try {
        found = [...doc.querySelectorAll(selector)].find((el) => named(el) && canPoint(el));
      } catch {
        found = undefined;
      }
      if (found) return { target, element: found, sentence: target.sentence };
    }
  return { target: null, element: null, sentence: targets[targets.length - 1]?.sentence ?? "" };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type ArrowSide = "left" | "right" | "top" | "bottom" | null;

export interface CardPlace {
  left: number;
  top: number;
  arrow: ArrowSide;
  /** Along the card's edge: top offset for left and right arrows, left offset for top and bottom. */
  arrowAt: number;
}

export const CARD_DEFAULT = { width: 320, height: 150 };

/** Sent on the window whenever a lesson card shows, hides or moves: the toast stack, which the
 * cards are drawn over, moves out from under them. */
export const CARDS_MOVED = "quillmere:lesson-cards-moved";
const EDGE = 10;
const GAP = 14;

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** Where the card goes for a target (none: bottom centre), kept inside the window's margins. */
export function placeCard(
  target: Box | null,
  card: { width: number; height: number },
  win: { width: number; height: number },
): CardPlace {
  const inside = (left: number, top: number) => ({
    left: clamp(left, EDGE, win.width - card.width - EDGE),
    top: clamp(top, EDGE, win.height - card.height - EDGE),
  });
  if (!target) {
    const p = inside((win.width - card.width) / 2, win.height - 48 - card.height);
    return { ...p, arrow: null, arrowAt: 0 };
  }
  const midX = target.left + target.width / 2;
  const midY = target.top + target.height / 2;
  if (target.width > 0.45 * win.width || target.height > 0.6 * win.height) {
    const p = inside(midX - card.width / 2, target.top + target.height - 24 - card.height);
    return { ...p, arrow: null, arrowAt: 0 };
  }
  const side = (arrow: "left" | "right", left: number): CardPlace => {
    const p = inside(left, midY - 40);
    return { ...p, arrow, arrowAt: clamp(midY - p.top, 14, card.height - 14) };
  };
  const right = target.left + target.width + GAP;
  if (midX < 0.45 * win.width && right + card.width + EDGE <= win.width) return side("left", right);
  const left = target.left - GAP - card.width;
  if (midX > 0.55 * win.width && left >= EDGE) return side("right", left);
  const below = target.top + target.height + GAP;
  const vertical = (arrow: "top" | "bottom", top: number): CardPlace => {
    const p = inside(midX - card.width / 2, top);
    return { ...p, arrow, arrowAt: clamp(midX - p.left, 16, card.width - 16) };
  };
  if (below + card.height + EDGE <= win.height) return vertical("top", below);
  return vertical("bottom", target.top - GAP - card.height);
}

/**
 * Where the completion card goes (its top left corner): centred over the view, 10 px below the
 * view's top bar (`below`, the bottom of the tools along the view's top), where it covers
 * neither the finished model in the middle of the bed nor the toasts and the line along the
 * view's bottom; kept 10 px inside the window. Without a view, centred 48 px above the window's
 * bottom.
 */
export function placeCompleteCard(
  view: Box | null,
  below: number | null,
  card: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  const centre = view ? view.left + view.width / 2 : win.width / 2;
  const top = view ? (below ?? view.top) + EDGE : win.height - 48 - card.height;
  return {
    left: Math.round(clamp(centre - card.width / 2, EDGE, win.width - card.width - EDGE)),
    top: Math.round(clamp(top, EDGE, win.height - card.height - EDGE)),
  };
}
