// Whether a person can reach and read what a screen offers: every enabled, visible button, tab,
// chip, menu item, check box and radio button is what the pointer finds at its centre, no
// container cuts it off and none is squeezed narrower than its label, no text is cut short (an
// ellipsis only on the names a person gives) or spills out of its box, the chosen entry of every
// list and the placeholder of every empty field fit it, no unit or badge drawn inside a field lies
// where its text goes, and the texts of sibling elements are not drawn over each other. With
// `contrast`, every text also stands out from what is drawn behind it, and every check box's and
// radio button's edge from what lies around it; with `edges`, every check box and radio button
// on the screen is held to that, whether its texts are read or not. A flow calls `reachProblems` on each screen it
// shows and expects an empty list; each problem names the element and what is wrong with it.
import type { Page } from "playwright-core";

export interface ReachOptions {
  /** Only the controls and labels inside the first element this selector finds. By default
   * the open modal dialog when there is one (the rest of the page is inert under it), else the
   * whole page; open popovers and menus are checked wherever they are. */
  within?: string;
  /** Selectors of controls that are left out, each for a reason the caller gives. */
  skip?: string[];
  /** Also compare the colour of each text inside what this selector finds (everywhere for true)
   * with what is drawn behind it (WCAG AA: 4.5 : 1, large text 3 : 1). */
  contrast?: boolean | string;
  /** Also hold the edge of every check box and radio button, wherever it is on the screen, to
   * 3 : 1 against what lies around it (with `contrast`, only those inside what it selects are). */
  edges?: boolean;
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
  'input[type="checkbox"]',
  'input[type="radio"]',
  ".chip",
].join(", ");

// The view cube is drawn in 3D: its faces and their labels lie over one another and turn away
// (their backs are not drawn, so the pointer finds the face in front), and its cells are reached
// by turning the cube, not where their boxes lie.
const ALWAYS_SKIPPED = [".view-cube"];

/** Texts drawn over the 3D view: what is behind them is the picture, not a colour of the page. */
const OVER_PICTURES = ".viewport";

/** Room a list's drop-down button may take beside its text: WebKitGTK draws it this wide (the
 * real window), wider than Chromium does, so a list that fits only Chromium's is cut there. */
const NATIVE_LIST_BUTTON = 42;

/** How much of a scrolling box's right side its scroll bar takes from the pointer in the real
 * window: WebKitGTK's overlay bar, drawn over the content, answers clicks across this width. */
const SCROLL_BAR = 21;

/** A text cut short with an ellipsis still reads when at least this many em of it show; less is
 * a name cut to a letter or two. */
const ELLIPSIS_ROOM_EM = 4;

/** Where a text may end in an ellipsis: the names a person gives (designs, parts, colours,
 * trays, drawings, local models), lists of them, and the chosen entry of a list. Anywhere else
 * the page's own labels and sentences are given room to show whole, and one cut short is a
 * problem, ellipsis or not. */
const MAY_SHORTEN = [
  "select",
  ".design-name",
  ".hint-name",
  ".row-name",
  ".tray-name",
  ".drawing-name",
  ".print-filament-name",
  ".filament-slot-text > span",
  ".color-row .usage",
  ".chat-engine.local",
  ".chat-tile-name",
].join(", ");

/** The problems on the page as it is now; an empty list when everything can be reached. */
export function reachProblems(page: Page, options: ReachOptions = {}): Promise<string[]> {
  return page.evaluate(
    ({ controls, within, skip, contrast, edges, overPictures, listButton, ellipsisRoom, mayShorten, scrollBar }) => {
      type Box = { left: number; top: number; right: number; bottom: number };
      const problems: string[] = [];
      // The topmost open modal dialog: the one drawn at its own centre (a question asked over
      // the home screen is a second modal dialog).
      const modals = [...document.querySelectorAll("dialog:modal")];
      const modal =
        modals.find((d) => {
          const r = d.getBoundingClientRect();
          return d.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        }) ??
        modals.at(-1) ??
        null;
      const root: Element | null = within ? document.querySelector(within) : (modal ?? document.body);
      if (!root) return [`nothing matches ${within}`];
      // A popover or menu outside the dialog is meant to be used with it: it is checked too, and
      // found covered when the dialog is drawn over it.
      const roots = [
        root,
        ...(within ? [] : [...document.querySelectorAll(".popover")].filter((p) => !root.contains(p))),
      ];
      const all = (selector: string) =>
        roots.flatMap((r) => [...(r.matches(selector) ? [r] : []), ...r.querySelectorAll(selector)]);

      const nameOf = (el: Element): string => {
        const own = el instanceof HTMLInputElement && el.labels?.length ? el.labels[0]!.textContent : el.textContent;
        const label = el.getAttribute("aria-label") ?? (own ?? "").replace(/\s+/g, " ").trim().slice(0, 40);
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
      const skipped = (el: Element) => skip.some((s) => el.closest(s));
      const quoted = (s: string) => `“${s.replace(/\s+/g, " ").trim().slice(0, 40)}”`;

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
      for (const el of all(controls)) {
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
          // Wider or taller than the container it scrolls in: never seen whole, however scrolled.
          const tooWide = clip.scrollsX && box.right - box.left > clip.box.right - clip.box.left + 1;
          const tooTall = clip.scrollsY && box.bottom - box.top > clip.box.bottom - clip.box.top + 1;
          if ((tooWide || tooTall) && !cut) cut = `${nameOf(clip.el)} at ${text(clip.box)}, which is smaller`;
          // Scrolled out of sight (wholly or in part): reached by scrolling, not from here.
          else if ((outX && clip.scrollsX) || (outY && clip.scrollsY)) reachable = false;
          else if ((outX || outY) && !cut) cut = `${nameOf(clip.el)} at ${text(clip.box)}`;
        }
        if (!reachable && !cut?.endsWith("smaller")) continue;
        const bar = clipsAbove(el).find((c) => c.scrollsY && (box.left + box.right) / 2 > c.box.right - scrollBar);
        if (bar) problems.push(`${nameOf(el)} at ${text(box)} lies under the scroll bar of ${nameOf(bar.el)}`);
        if (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5)
          cut ??= `the window at ${text(windowBox)}`;
        if (cut) problems.push(`${nameOf(el)} at ${text(box)} is cut off by ${cut}`);
        // Squeezed narrower than what it holds: its label runs out over its neighbours.
        if (getComputedStyle(el).overflowX === "visible" && el.scrollWidth > el.clientWidth + 1)
          problems.push(`${nameOf(el)} at ${text(box)} is ${el.clientWidth} px wide, its content ${el.scrollWidth}`);
        if (!reachable) continue;
        const x = (box.left + box.right) / 2;
        const y = (box.top + box.bottom) / 2;
        const hit = document.elementFromPoint(x, y);
        // Under a popover or menu that is open over it, by design until it closes.
        const above = hit?.closest(".popover");
        if (above && !above.contains(el)) continue;
        if (hit !== el && !(hit && el.contains(hit)))
          problems.push(
            `${nameOf(el)} at ${text(box)} is covered at its centre by ${hit ? nameOf(hit) : "nothing"}` +
              (hit?.parentElement ? ` in ${nameOf(hit.parentElement)}` : ""),
          );
      }

      // 2. Texts are whole: an element that cuts its text off shows it all, or, when it holds a
      // name that may end in an ellipsis and does, still shows enough of it to read; an element
      // whose text runs out of its box lets it spill over its neighbours.
      const ownText = (el: Element) =>
        [...el.childNodes]
          .filter((n) => n.nodeType === Node.TEXT_NODE)
          .map((n) => n.textContent ?? "")
          .join("")
          .trim();
      for (const el of all("*")) {
        const words = ownText(el);
        if (!words || skipped(el) || !shown(el) || el.closest(overPictures)) continue;
        const style = getComputedStyle(el);
        if (style.display === "inline" || style.display === "contents") continue;
        const r = el.getBoundingClientRect();
        if (tiny({ left: r.left, top: r.top, right: r.right, bottom: r.bottom })) continue;
        const cutsOff = style.overflowX !== "visible";
        if (cutsOff && el.scrollWidth > el.clientWidth + 1) {
          const room = parseFloat(style.fontSize) * ellipsisRoom;
          if (style.textOverflow !== "ellipsis" || el.clientWidth < room || !el.matches(mayShorten))
            problems.push(
              `${nameOf(el)}: the text ${quoted(words)} is cut to ${el.clientWidth} of its ${el.scrollWidth} px`,
            );
          continue;
        }
        if (cutsOff) continue;
        const range = document.createRange();
        for (const node of el.childNodes) {
          if (node.nodeType !== Node.TEXT_NODE || !(node.textContent ?? "").trim()) continue;
          range.selectNodeContents(node);
          for (const t of range.getClientRects()) {
            if (t.width < 1) continue;
            if (t.left < r.left - 1 || t.right > r.right + 1 || t.top < r.top - 1 || t.bottom > r.bottom + 1) {
              problems.push(
                `${nameOf(el)} at ${text({ left: r.left, top: r.top, right: r.right, bottom: r.bottom })}: ` +
                  `the text ${quoted(node.textContent ?? "")} spills out of it to ${text(t)}`,
              );
              break;
            }
          }
        }
      }

      // 3. A list shows its chosen entry whole, with room for the drop-down button the real
      // window draws (a list drawn without the engine's button has only its own padding).
      // Text is measured as the page draws it, in a span of the field's font: a canvas resolves
      // a family list such as "system-ui" to another face than the page's text gets.
      const probe = document.createElement("span");
      probe.style.cssText = "position:fixed;left:-10000px;top:0;white-space:pre;visibility:hidden";
      document.body.append(probe);
      const textWidth = (text: string, style: CSSStyleDeclaration) => {
        probe.style.font = style.font;
        probe.style.fontFamily = style.fontFamily;
        probe.style.fontSize = style.fontSize;
        probe.style.fontWeight = style.fontWeight;
        probe.style.fontStyle = style.fontStyle;
        probe.style.letterSpacing = style.letterSpacing;
        probe.textContent = text;
        return probe.getBoundingClientRect().width;
      };
      for (const el of all("select") as HTMLSelectElement[]) {
        if (skipped(el) || !shown(el)) continue;
        const chosen = el.selectedOptions[0]?.textContent ?? "";
        if (!chosen) continue;
        const style = getComputedStyle(el);
        const button = style.appearance === "none" ? 0 : listButton;
        const need = textWidth(chosen, style) + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + button;
        if (need > el.clientWidth + 1)
          problems.push(
            `${nameOf(el)}: its entry ${quoted(chosen)} needs ${Math.ceil(need)} px, it has ${el.clientWidth}`,
          );
      }

      // 3b. An empty field shows its placeholder whole: it is the field's label until typed in.
      for (const el of all("input[placeholder], textarea[placeholder]") as HTMLInputElement[]) {
        if (skipped(el) || !shown(el) || el.value !== "" || !el.placeholder) continue;
        if (el instanceof HTMLInputElement && /^(checkbox|radio|range|color|file)$/.test(el.type)) continue;
        const style = getComputedStyle(el);
        const longest = Math.max(...el.placeholder.split("\n").map((line) => textWidth(line, style)));
        // A field keeps room for its caret, and draws its text a pixel or so wider than a span
        // of the same font measures (seen: a 73 px placeholder cut in a field of 74 px).
        const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 2;
        if (el instanceof HTMLInputElement && longest > room)
          problems.push(
            `${nameOf(el)}: its placeholder ${quoted(el.placeholder)} needs ${Math.ceil(longest)} px, it has ${Math.floor(room)}`,
          );
      }

      // 3c. What a field draws inside its own box beside the text (a unit, a link badge) lies
      // outside the room its text is typed in: a long value scrolls under the field's
      // edge instead of being drawn over the unit.
      for (const el of all("input") as HTMLInputElement[]) {
        if (skipped(el) || !shown(el) || /^(checkbox|radio|range|color|file|hidden)$/.test(el.type)) continue;
        const style = getComputedStyle(el);
        const r = el.getBoundingClientRect();
        const textStart = r.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
        const textEnd = r.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
        for (const mark of el.parentElement ? [...el.parentElement.children] : []) {
          if (mark === el || !shown(mark) || getComputedStyle(mark).position !== "absolute") continue;
          const m = mark.getBoundingClientRect();
          const inside = m.left < r.right && m.right > r.left && m.top < r.bottom && m.bottom > r.top;
          if (inside && !tiny(m) && m.left < textEnd - 0.5 && m.right > textStart + 0.5)
            problems.push(
              `${nameOf(el)}: its text runs to ${Math.round(textEnd - r.left)} px, under ${nameOf(mark)} from ${Math.round(m.left - r.left)} px`,
            );
        }
      }

      // 4. The texts of sibling elements do not overlap. Each child's text is the boxes of the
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
        node.nodeType === Node.TEXT_NODE ? `text ${quoted(node.textContent ?? "")}` : nameOf(node as Element);
      const overlapping = (a: Box, b: Box) => {
        const m = meet(a, b);
        return m.right - m.left > 1 && m.bottom - m.top > 1;
      };
      // What floats over the page (a popover, a dialog, the tooltip, the toasts) is drawn over
      // the texts under it by design.
      const floating = (n: Node) =>
        n.nodeType === Node.ELEMENT_NODE && (n as Element).matches(".popover, dialog, [role='tooltip'], .toasts");
      for (const parent of all("*").concat(roots)) {
        const kids = [...parent.childNodes].filter((n) => !floating(n) && linesOf(n).length > 0);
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

      // 5. Contrast: each text's colour against the colours drawn behind it, composed from its
      // ancestors' backgrounds up to the first opaque one. A box that floats over the page (a
      // dialog, popover or menu) has to bring that background itself: without one, what shows
      // through is whatever lies under it. Disabled controls are exempt, as WCAG exempts them.
      if (contrast || edges) {
        type Rgba = [number, number, number, number];
        const paint = document.createElement("canvas").getContext("2d", { willReadFrequently: true })!;
        const rgba = (css: string): Rgba => {
          const parts = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(css);
          if (parts)
            return [
              Number(parts[1]),
              Number(parts[2]),
              Number(parts[3]),
              parts[4] === undefined ? 1 : Number(parts[4]),
            ];
          // Any other form of colour, through a painted pixel.
          paint.clearRect(0, 0, 1, 1);
          paint.fillStyle = "#000";
          paint.fillStyle = css;
          paint.fillRect(0, 0, 1, 1);
          const d = paint.getImageData(0, 0, 1, 1).data;
          return [d[0]!, d[1]!, d[2]!, d[3]! / 255];
        };
        const over = (top: Rgba, under: Rgba): Rgba => {
          const a = top[3] + under[3] * (1 - top[3]);
          if (a === 0) return [0, 0, 0, 0];
          const mix = (i: number) => (top[i]! * top[3] + under[i]! * under[3] * (1 - top[3])) / a;
          return [mix(0), mix(1), mix(2), a];
        };
        const luminance = (c: Rgba) => {
          const lin = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
          return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
        };
        const floats = (el: Element) => el.matches("dialog, .popover, [role='menu'], [role='tooltip']");
        const page = rgba(getComputedStyle(document.documentElement).backgroundColor);
        // The colour drawn behind what starts at `from`, composed from its backgrounds and its
        // ancestors' up to an opaque one, and how far their opacity fades what lies on them.
        const backdrop = (from: Element | null): "picture" | { bare: Element } | { behind: Rgba; fade: number } => {
          const layers: Rgba[] = [];
          let fade = 1;
          let opaque = false;
          for (let e: Element | null = from; e; e = e.parentElement) {
            const style = getComputedStyle(e);
            if (style.backgroundImage !== "none" || e.matches(overPictures)) return "picture";
            const bg = rgba(style.backgroundColor);
            if (bg[3] > 0) layers.push(bg);
            if (bg[3] >= 0.999) {
              opaque = true;
              break;
            }
            fade *= Number(style.opacity);
            if (floats(e)) {
              if (!layers.length) return { bare: e };
              break;
            }
          }
          let behind: Rgba = opaque ? [0, 0, 0, 0] : page;
          for (const layer of layers.reverse()) behind = over(layer, behind);
          return { behind, fade };
        };
        const ratioOf = (a: Rgba, b: Rgba) => {
          const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
          return (hi! + 0.05) / (lo! + 0.05);
        };
        const seen = new Set<Element>();
        for (const el of contrast ? all("*") : []) {
          const words = ownText(el);
          if (!words || seen.has(el) || skipped(el) || !shown(el)) continue;
          if (typeof contrast === "string" && !el.closest(contrast)) continue;
          seen.add(el);
          if (el.closest("button:disabled, [aria-disabled='true'], option, select")) continue;
          const back = backdrop(el);
          if (back === "picture") continue;
          if ("bare" in back) {
            problems.push(`${nameOf(back.bare)} has no background of its own: ${quoted(words)} shows over the page`);
            continue;
          }
          const { behind, fade } = back;
          const style = getComputedStyle(el);
          const ink = rgba(style.color);
          const fg = over([ink[0], ink[1], ink[2], ink[3] * fade], behind);
          const ratio = ratioOf(fg, behind);
          const size = parseFloat(style.fontSize);
          const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
          const least = large ? 3 : 4.5;
          if (ratio < least - 0.005)
            problems.push(
              `${nameOf(el)}: the text ${quoted(words)} has a contrast of ${ratio.toFixed(2)} : 1 ` +
                `(${style.color} on rgb(${behind.slice(0, 3).map(Math.round).join(", ")})), below ${least} : 1`,
            );
        }
        // A check box, radio button or switch has no text to read: its edge is what shows it is
        // there, and its edge against what lies around it is held to 3 : 1 (WCAG's non-text
        // contrast), checked or not. A borderless one shows by its fill.
        for (const el of all('input[type="checkbox"], input[type="radio"]')) {
          if (skipped(el) || !shown(el) || (el as HTMLInputElement).disabled) continue;
          if (!edges && typeof contrast === "string" && !el.closest(contrast)) continue;
          const back = backdrop(el.parentElement);
          if (back === "picture" || "bare" in back) continue;
          const style = getComputedStyle(el);
          const bordered = parseFloat(style.borderTopWidth) >= 1 && rgba(style.borderTopColor)[3] > 0;
          const own = rgba(bordered ? style.borderTopColor : style.backgroundColor);
          const fade = back.fade * Number(style.opacity);
          const edge = over([own[0], own[1], own[2], own[3] * fade], back.behind);
          const ratio = ratioOf(edge, back.behind);
          if (ratio < 3 - 0.005) {
            const state = (el as HTMLInputElement).checked ? "checked" : "unchecked";
            problems.push(
              `${nameOf(el)} (${state}): its ${bordered ? "border" : "fill"} has a contrast of ${ratio.toFixed(2)} : 1 ` +
                `(${bordered ? style.borderTopColor : style.backgroundColor} on rgb(` +
                `${back.behind.slice(0, 3).map(Math.round).join(", ")})), below 3 : 1`,
            );
          }
        }
      }
      probe.remove();
      return problems;
    },
    {
      controls: CONTROLS,
      within: options.within ?? null,
      skip: [...ALWAYS_SKIPPED, ...(options.skip ?? [])],
      contrast: options.contrast ?? false,
      edges: options.edges ?? false,
      overPictures: OVER_PICTURES,
      listButton: NATIVE_LIST_BUTTON,
      ellipsisRoom: ELLIPSIS_ROOM_EM,
      mayShorten: MAY_SHORTEN,
      scrollBar: SCROLL_BAR,
    },
  );
}
