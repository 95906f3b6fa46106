// Whether a person can reach what a screen offers: every enabled, visible button, tab, chip and
// menu item is what the pointer finds at its centre, no container cuts it off, and the texts of
// sibling elements are not drawn over each other. A flow calls `reachProblems` on each screen it
// shows and expects an empty list; each problem names the control and what is in its way.
import type { Page } from "playwright-core";

export interface ReachOptions {
  /** Only the controls and labels inside the first element this selector finds. By default
   * the open modal dialog when there is one (the rest of the page is inert under it), else the
   * whole page. */
  within?: string;
  /** Selectors of controls that are left out, each for a reason the caller gives. */
  skip?: string[];
}

/** The controls a person clicks: the roles the page gives its buttons, tabs, chips and menus. */
const CONTROLS = [
  "button",
  '[role="button"]',
  '[role="tab"]',
  '[role="menuitem"]',
  '[role="menuitemcheckbox"]',
  '[role="menuitemradio"]',
  '[role="radio"]',
  ".chip",
].join(", ");

// The view cube is drawn in 3D: its faces and their labels lie over one another and turn away
// (their backs are not drawn, so the pointer finds the face in front), and its cells are reached
// by turning the cube, not where their boxes lie.
const ALWAYS_SKIPPED = [".view-cube"];

/** The problems on the page as it is now; an empty list when everything can be reached. */
export function reachProblems(page: Page, options: ReachOptions = {}): Promise<string[]> {
  return page.evaluate(
    ({ controls, within, skip }) => {
      type Box = { left: number; top: number; right: number; bottom: number };
      const problems: string[] = [];
      const modal = document.querySelector("dialog:modal");
      const root: Element | null = within ? document.querySelector(within) : (modal ?? document.body);
      if (!root) return [`nothing matches ${within}`];

      const nameOf = (el: Element): string => {
        const label = el.getAttribute("aria-label") ?? (el.textContent ?? "").replace(/\s+/g, " ").trim().slice(0, 40);
        const role = el.getAttribute("role") ?? el.tagName.toLowerCase();
        const cls = typeof el.className === "string" && el.className ? `.${el.className.split(/\s+/)[0]}` : "";
        return `${role}${cls} “${label}”`;
      };
      // What assistive technology is told to skip (the floating tooltip, decorations) floats
      // over the page by design, and is left out with what is not drawn at all.
      const shown = (el: Element): boolean => {
        for (let e: Element | null = el; e; e = e.parentElement) {
          const style = getComputedStyle(e);
          if (style.display === "none" || Number(style.opacity) === 0) return false;
          if (e.getAttribute("aria-hidden") === "true" || e.hasAttribute("inert")) return false;
        }
        return getComputedStyle(el).visibility === "visible";
      };
      const tiny = (b: Box) => b.right - b.left < 2 || b.bottom - b.top < 2;
      const meet = (a: Box, b: Box): Box => ({
        left: Math.max(a.left, b.left),
        top: Math.max(a.top, b.top),
        right: Math.min(a.right, b.right),
        bottom: Math.min(a.bottom, b.bottom),
      });
      const text = (b: Box) =>
        `${Math.round(b.left)},${Math.round(b.top)} ${Math.round(b.right - b.left)}×${Math.round(b.bottom - b.top)}`;
      const windowBox: Box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };

      // The ancestors that cut off what spills out of them: in an axis they scroll, only their
      // visible part counts (what lies beyond is reached by scrolling); in an axis they do not
      // scroll, anything outside them is cut off.
      interface Clip {
        el: Element;
        box: Box;
        scrollsX: boolean;
        scrollsY: boolean;
      }
      const clips = new Map<Element, Clip | null>();
      const clipOf = (el: Element): Clip | null => {
        if (clips.has(el)) return clips.get(el)!;
        const style = getComputedStyle(el);
        let clip: Clip | null = null;
        if (style.overflowX !== "visible" || style.overflowY !== "visible") {
          const r = el.getBoundingClientRect();
          const left = r.left + el.clientLeft;
          const top = r.top + el.clientTop;
          const scrolls = (o: string, content: number, box: number) => /auto|scroll/.test(o) && content > box + 1;
          clip = {
            el,
            box: { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight },
            scrollsX: scrolls(style.overflowX, el.scrollWidth, el.clientWidth),
            scrollsY: scrolls(style.overflowY, el.scrollHeight, el.clientHeight),
          };
        }
        clips.set(el, clip);
        return clip;
      };
      const clipsAbove = (el: Element): Clip[] => {
        const out: Clip[] = [];
        for (let e = el.parentElement; e && e !== document.documentElement; e = e.parentElement) {
          // A fixed or top-layer box leaves its ancestors' clipping behind.
          const position = getComputedStyle(e).position;
          const clip = clipOf(e);
          if (clip) out.push(clip);
          if (position === "fixed" || e.matches("dialog:modal, :popover-open")) break;
        }
        return out;
      };

      // 1. Every control is found at its centre, and nothing cuts it off.
      const skipped = (el: Element) => skip.some((s) => el.closest(s));
      for (const el of root.querySelectorAll(controls)) {
        if (skipped(el) || !shown(el)) continue;
        if ((el as HTMLButtonElement).disabled || el.getAttribute("aria-disabled") === "true") continue;
        const r = el.getBoundingClientRect();
        const box: Box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        if (tiny(box)) continue;
        let reachable = true;
        let cut: string | null = null;
        for (const clip of clipsAbove(el)) {
          // Wholly outside a container that hides what spills out of it: not shown at all.
          if (tiny(meet(box, clip.box))) reachable = false;
          const outX = box.left < clip.box.left - 0.5 || box.right > clip.box.right + 0.5;
          const outY = box.top < clip.box.top - 0.5 || box.bottom > clip.box.bottom + 0.5;
          // Scrolled out of sight (wholly or in part): reached by scrolling, not from here.
          if ((outX && clip.scrollsX) || (outY && clip.scrollsY)) reachable = false;
          else if ((outX || outY) && !cut) cut = `${nameOf(clip.el)} at ${text(clip.box)}`;
        }
        if (!reachable) continue;
        if (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5)
          cut ??= `the window at ${text(windowBox)}`;
        if (cut) problems.push(`${nameOf(el)} at ${text(box)} is cut off by ${cut}`);
        const x = (box.left + box.right) / 2;
        const y = (box.top + box.bottom) / 2;
        const hit = document.elementFromPoint(x, y);
        if (hit !== el && !(hit && el.contains(hit)))
          problems.push(
            `${nameOf(el)} at ${text(box)} is covered at its centre by ${hit ? nameOf(hit) : "nothing"}` +
              (hit?.parentElement ? ` in ${nameOf(hit.parentElement)}` : ""),
          );
      }

      // 2. The texts of sibling elements do not overlap. Each child's text is the boxes of the
      // lines of its text nodes, cut to what its clipping ancestors let show.
      const textBoxes = new Map<Node, Box[]>();
      const linesOf = (node: Node): Box[] => {
        if (textBoxes.has(node)) return textBoxes.get(node)!;
        let out: Box[] = [];
        if (node.nodeType === Node.TEXT_NODE) {
          const parent = node.parentElement;
          if (parent && (node.textContent ?? "").trim() && shown(parent)) {
            const range = document.createRange();
            range.selectNodeContents(node);
            const cuts = clipsAbove(parent).map((c) => c.box);
            const own = clipOf(parent);
            if (own) cuts.push(own.box);
            for (const r of range.getClientRects()) {
              let b: Box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
              for (const c of cuts) b = meet(b, c);
              if (!tiny(b)) out.push(b);
            }
          }
        } else if (node.nodeType === Node.ELEMENT_NODE && !skipped(node as Element)) {
          out = [...node.childNodes].flatMap(linesOf);
        }
        textBoxes.set(node, out);
        return out;
      };
      const labelOf = (node: Node) =>
        node.nodeType === Node.TEXT_NODE
          ? `text “${(node.textContent ?? "").trim().slice(0, 30)}”`
          : nameOf(node as Element);
      const overlapping = (a: Box, b: Box) => {
        const m = meet(a, b);
        return m.right - m.left > 1 && m.bottom - m.top > 1;
      };
      const parents = [root, ...root.querySelectorAll("*")];
      for (const parent of parents) {
        const kids = [...parent.childNodes].filter((n) => linesOf(n).length > 0);
        for (let i = 0; i < kids.length; i++)
          for (let j = i + 1; j < kids.length; j++) {
            const a = linesOf(kids[i]!);
            const b = linesOf(kids[j]!);
            const pair = a.flatMap((p) => b.filter((q) => overlapping(p, q)).map((q) => [p, q] as const))[0];
            if (pair)
              problems.push(
                `${labelOf(kids[i]!)} at ${text(pair[0])} and ${labelOf(kids[j]!)} at ${text(pair[1])} overlap in ${nameOf(parent)}`,
              );
          }
      }
      return problems;
    },
    { controls: CONTROLS, within: options.within ?? null, skip: [...ALWAYS_SKIPPED, ...(options.skip ?? [])] },
  );
}
