// Tooltips declared by attributes on any element and shown by one handler for the whole page.
export type TipSide = "top" | "bottom" | "left" | "right";

/** The element's accessible description: "{Detail}. Shortcut: {keys}", or either part alone. */
export function tipDescription(keys?: string | null, detail?: string | null): string | undefined {
  const d = detail ? detail.charAt(0).toUpperCase() + detail.slice(1) : "";
  const k = keys ? `Shortcut: ${keys}` : "";
  if (d && k) return `${d}. ${k}`;
  return d || k || undefined;
}

/** The attributes that give an element its tip. */
export function tipAttributes(label: string, keys?: string | null, detail?: string | null, side?: TipSide) {
  const attributes: Record<string, string> = { "data-tip": label };
  if (keys) attributes["data-tip-keys"] = keys;
  if (detail) attributes["data-tip-detail"] = detail.charAt(0).toUpperCase() + detail.slice(1);
  if (side) attributes["data-tip-side"] = side;
  const description = tipDescription(keys, detail);
  if (description) attributes["aria-description"] = description;
  return attributes;
}

const GAP = 6;
const MARGIN = 8;
export const TIP_DELAY = 400;
export const TIP_QUICK = 120;
const QUICK_WINDOW = 600;

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a tip of the given size goes beside its element inside a window of the given size. */
export function placeTip(
  anchor: Rect,
  tip: { width: number; height: number },
  view: { width: number; height: number },
  side?: TipSide | null,
): { left: number; top: number; side: TipSide } {
  let chosen: TipSide;
  if (side) chosen = side;
  else {
    const fitsBelow = anchor.top + anchor.height + GAP + tip.height + MARGIN <= view.height;
    chosen = fitsBelow || anchor.top + anchor.height / 2 < view.height / 2 ? "bottom" : "top";
  }
  let left: number;
  let top: number;
  if (chosen === "left" || chosen === "right") {
    top = anchor.top + anchor.height / 2 - tip.height / 2;
    left = chosen === "left" ? anchor.left - GAP - tip.width : anchor.left + anchor.width + GAP;
  } else {
    left = anchor.left + anchor.width / 2 - tip.width / 2;
    top = chosen === "top" ? anchor.top - GAP - tip.height : anchor.top + anchor.height + GAP;
  }
  left = Math.min(Math.max(MARGIN, left), Math.max(MARGIN, view.width - MARGIN - tip.width));
  top = Math.min(Math.max(MARGIN, top), Math.max(MARGIN, view.height - MARGIN - tip.height));
  return { left, top, side: chosen };
}

/** Starts the page-wide tooltip handler on the document; answers the stop function. */
export function startTooltips(doc: Document = document): () => void {
  const win = doc.defaultView!;
  const tip = doc.createElement("div");
  tip.className = "tooltip";
  tip.setAttribute("role", "tooltip");
  tip.setAttribute("aria-hidden", "true");
  tip.hidden = true;
  doc.body.appendChild(tip);

  let target: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastSeen = -Infinity;
  let lastKey = -Infinity;
  let showing = false;
  const observer = new MutationObserver((records) => {
    // The tip's own redraw is a change of the document too; only others count.
    if (!target || records.every((r) => tip.contains(r.target))) return;
    if (!target.isConnected) hide();
    else if (showing) render();
  });

  function render() {
    if (!target) return;
    const label = target.getAttribute("data-tip") ?? "";
    const keys = target.getAttribute("data-tip-keys");
    const detail = target.getAttribute("data-tip-detail");
    tip.replaceChildren();
    const head = doc.createElement("div");
    head.className = "tip-label";
    head.textContent = label;
    if (keys)
      for (const key of keys.split("/")) {
        const cap = doc.createElement("kbd");
        cap.textContent = key.trim();
        head.append(" ", cap);
      }
    tip.append(head);
    if (detail) {
      const d = doc.createElement("div");
      d.className = "tip-detail";
      d.textContent = detail;
      tip.append(d);
    }
    // Over a modal dialog the tip goes inside it: outside, the dialog is drawn over it.
    const host = target.closest("dialog[open]") ?? doc.body;
    if (tip.parentElement !== host) host.append(tip);
    tip.hidden = false;
    const r = target.getBoundingClientRect();
    const place = placeTip(
      r,
      { width: tip.offsetWidth, height: tip.offsetHeight },
      { width: win.innerWidth, height: win.innerHeight },
      target.getAttribute("data-tip-side") as TipSide | null,
    );
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
    tip.dataset.side = place.side;
  }

  function show(element: Element) {
    if (timer) clearTimeout(timer);
    target = element;
    observer.disconnect();
    observer.observe(doc.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["data-tip", "data-tip-keys", "data-tip-detail"],
    });
    const quick = showing || performance.now() - lastSeen < QUICK_WINDOW;
    timer = setTimeout(
      () => {
        timer = null;
        if (!target?.isConnected) return;
        showing = true;
        render();
      },
      quick ? TIP_QUICK : TIP_DELAY,
    );
  }

  function hide() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (showing) lastSeen = performance.now();
    showing = false;
    target = null;
    tip.hidden = true;
    observer.disconnect();
  }

  const tipped = (node: EventTarget | null) => (node instanceof win.Element ? node.closest("[data-tip]") : null);

  const over = (e: PointerEvent) => {
    if (e.pointerType === "touch") return;
    const el = tipped(e.target);
    if (el && el !== target) show(el);
    else if (!el && target) hide();
  };
  const focusIn = (e: FocusEvent) => {
    const el = tipped(e.target);
    if (!el) return;
    let visible = true;
    try {
      visible = (el as HTMLElement).matches(":focus-visible");
    } catch {
      visible = true;
    }
    if (visible && performance.now() - lastKey < 1000) show(el);
  };
  const key = (e: KeyboardEvent) => {
    lastKey = performance.now();
    if (e.key === "Escape" && target) hide();
  };
  const leave = (e: PointerEvent) => {
    if (target && tipped(e.relatedTarget) !== target) hide();
  };
  const anyHide = () => target && hide();

  doc.addEventListener("pointerover", over, true);
  doc.addEventListener("pointerout", leave, true);
  doc.addEventListener("focusin", focusIn, true);
  doc.addEventListener("focusout", anyHide, true);
  doc.addEventListener("keydown", key, true);
  doc.addEventListener("pointerdown", anyHide, true);
  doc.addEventListener("wheel", anyHide, { capture: true, passive: true });
  doc.addEventListener("scroll", anyHide, true);
  win.addEventListener("resize", anyHide);
  win.addEventListener("blur", anyHide);
  return () => {
    hide();
    doc.removeEventListener("pointerover", over, true);
    doc.removeEventListener("pointerout", leave, true);
    doc.removeEventListener("focusin", focusIn, true);
    doc.removeEventListener("focusout", anyHide, true);
    doc.removeEventListener("keydown", key, true);
    doc.removeEventListener("pointerdown", anyHide, true);
    doc.removeEventListener("wheel", anyHide, true);
    doc.removeEventListener("scroll", anyHide, true);
    win.removeEventListener("resize", anyHide);
    win.removeEventListener("blur", anyHide);
    tip.remove();
  };
}
