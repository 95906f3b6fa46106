// The toast stack over the viewport: status or alert per toast, timers held under the pointer
// and while focused.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useStore } from "zustand";
import { Illustration } from "../brand/Illustration";
import type { IllustrationName } from "../brand/illustrations";
import { CARDS_MOVED } from "../lesson/coach";
import { usePage } from "../workbench/context";

const ICON = { success: "✓", info: "i", warning: "!", error: "!" } as const;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** An open modal dialog: its box and the boxes of its controls, which the stack must not cover. */
export interface DialogBoxes {
  box: Box;
  controls: Box[];
}

export interface StackPlace {
  /** The stack's horizontal centre, in window pixels. */
  centre: number;
  width: number;
  /** From the window's bottom edge to the stack's. */
  bottom: number;
}

const MIN_WIDTH = 240;
const MAX_WIDTH = 560;
const EDGE = 12;
const ABOVE_OVERLAY = 10;
const BESIDE_DIALOG = 8;
const SCAN_STEP = 8;
const SIDEWAYS_TRIES = 3;

const meets = (a: Box, b: Box) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

function stackBox(p: StackPlace, windowHeight: number, height: number): Box {
  return { left: p.centre - p.width / 2, top: windowHeight - p.bottom - height, width: p.width, height };
}

/**
 * The widest stretch of the viewport's width (its 12 px margins kept) that none of the boxes
 * covers; of equal ones, the one nearest the wanted centre.
 */
function widestGap(v: Box, boxes: Box[], centre: number): { left: number; right: number } | null {
  let best: { left: number; right: number } | null = null;
  let from = v.left + EDGE;
  const end = v.left + v.width - EDGE;
  const consider = (left: number, right: number) => {
    if (right - left <= 0) return;
    const width = right - left;
    const bestWidth = best ? best.right - best.left : -1;
    const nearer = best && Math.abs((left + right) / 2 - centre) < Math.abs((best.left + best.right) / 2 - centre);
    if (width > bestWidth || (width === bestWidth && nearer)) best = { left, right };
  };
  for (const b of [...boxes].sort((a, c) => a.left - c.left)) {
    consider(from, Math.min(end, b.left));
    from = Math.max(from, b.left + b.width);
  }
  consider(from, end);
  return best;
}

/** Narrowed and moved sideways between the top overlays it meets, or centred when they leave no room. */
function betweenOverlays(p: StackPlace, v: Box, windowHeight: number, height: number, overlays: Box[]): StackPlace {
  const avoided: Box[] = [];
  let place = p;
  for (let tries = 0; tries < SIDEWAYS_TRIES; tries++) {
    const box = stackBox(place, windowHeight, height);
    const hit = overlays.filter((o) => meets(o, box) && !avoided.includes(o));
    if (!hit.length) return place;
    avoided.push(...hit);
    const gap = widestGap(v, avoided, p.centre);
    if (!gap) return p;
    const width = Math.min(p.width, gap.right - gap.left);
    if (width < MIN_WIDTH) return p;
    const centre = Math.min(Math.max(p.centre, gap.left + width / 2), gap.right - width / 2);
    place = { centre, width, bottom: p.bottom };
  }
  const box = stackBox(place, windowHeight, height);
  return overlays.some((o) => meets(o, box)) ? p : place;
}

/**
 * Over a modal dialog, clear of its controls: right below it or right above it when there is
 * room, else at the top or the bottom edge of the window when free, else the first free place
 * scanning upward from the bottom.
 */
function aroundDialog(p: StackPlace, win: { width: number; height: number }, height: number, dialog: DialogBoxes) {
  const d = dialog.box;
  const { width } = p;
  const half = width / 2;
  const centre = Math.min(Math.max(d.left + d.width / 2, EDGE + half), Math.max(EDGE + half, win.width - EDGE - half));
  const at = (top: number): StackPlace => ({ centre, width, bottom: win.height - top - height });
  const inWindow = (top: number) => top >= EDGE && top + height <= win.height - EDGE;
  const free = (top: number) =>
    inWindow(top) && !dialog.controls.some((c) => meets(c, { left: centre - half, top, width, height }));
  const below = d.top + d.height + BESIDE_DIALOG;
  if (inWindow(below)) return at(below);
  const above = d.top - BESIDE_DIALOG - height;
  if (inWindow(above)) return at(above);
  const lowest = win.height - EDGE - height;
  if (free(EDGE)) return at(EDGE);
  if (free(lowest)) return at(lowest);
  for (let top = lowest - SCAN_STEP; top >= EDGE; top -= SCAN_STEP) if (free(top)) return at(top);
  return at(lowest);
}

/**
 * Where the stack sits: centred over the viewport, its width the viewport's less 24 within
 * 240 to 560 px, at least 12 px above the window's bottom and 10 px above a bottom overlay of
 * the viewport's lower half; between the top overlays it would meet; around an open modal dialog.
 * The lesson's cards (`cards`) are drawn above the stack: it moves beside them between the top
 * overlays, or else above them, so that no toast (an error among them) lies hidden under one.
 */
export function stackPlace(
  viewport: Box | null,
  windowSize: { width: number; height: number },
  bottomOverlays: Box[],
  more: { height?: number; topOverlays?: Box[]; dialog?: DialogBoxes | null; cards?: Box[] } = {},
): StackPlace {
  const v = viewport ?? { left: 0, top: 0, width: windowSize.width, height: windowSize.height };
  const width = Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, v.width - 24));
  let bottom = Math.max(EDGE, windowSize.height - (v.top + v.height));
  for (const o of bottomOverlays)
    if (o.top > v.top + v.height / 2) bottom = Math.max(bottom, windowSize.height - o.top + ABOVE_OVERLAY);
  const place = { centre: v.left + v.width / 2, width, bottom };
  const height = more.height ?? 0;
  if (more.dialog) return aroundDialog(place, windowSize, height, more.dialog);
  const top = more.topOverlays ?? [];
  const cards = more.cards ?? [];
  const beside = betweenOverlays(place, v, windowSize.height, height, [...top, ...cards]);
  const under = cards.filter((c) => meets(c, stackBox(beside, windowSize.height, height)));
  if (!under.length) return beside;
  const raised = Math.max(bottom, ...under.map((c) => windowSize.height - c.top + ABOVE_OVERLAY));
  return betweenOverlays({ ...place, bottom: raised }, v, windowSize.height, height, top);
}

const BOTTOM_OVERLAYS = ".viewport-bottom, .paint-bar, .sketch-hint";
const TOP_OVERLAYS = ".viewport-top, .sketch-palette, .sketch-card, .tool-banner, .tool-question";
const CARDS = ".coach-card";
const CONTROLS = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};
const shown = (b: Box) => b.width > 0 && b.height > 0;

/** The topmost open modal dialog, if any. */
function modalDialog(doc: Document): HTMLDialogElement | null {
  let open: HTMLDialogElement[];
  try {
    open = [...doc.querySelectorAll<HTMLDialogElement>("dialog:modal")];
  } catch {
    open = [...doc.querySelectorAll<HTMLDialogElement>("dialog[open]")];
  }
  return open.at(-1) ?? null;
}

export function ToastStack() {
  const { toasts, actions } = usePage();
  const list = useStore(toasts.store, (s) => s.list);
  const ref = useRef<HTMLElement>(null);
  // Outside the topmost modal dialog the stack would be under it and inert: it moves inside.
  const [host, setHost] = useState<HTMLDialogElement | null>(null);
  const place = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const doc = el.ownerDocument;
    const dialog = modalDialog(doc);
    setHost(dialog);
    const viewport = doc.querySelector(".viewport");
    const boxes = (selector: string) => [...doc.querySelectorAll(selector)].map(boxOf).filter(shown);
    const p = stackPlace(
      viewport ? boxOf(viewport) : null,
      { width: window.innerWidth, height: window.innerHeight },
      boxes(BOTTOM_OVERLAYS),
      {
        height: el.getBoundingClientRect().height,
        topOverlays: boxes(TOP_OVERLAYS),
        cards: boxes(CARDS),
        dialog: dialog
          ? {
              box: boxOf(dialog),
              controls: [...dialog.querySelectorAll(CONTROLS)]
                .filter((c) => !el.contains(c))
                .map(boxOf)
                .filter(shown),
            }
          : null,
      },
    );
    el.style.left = `${p.centre}px`;
    el.style.width = `${p.width}px`;
    el.style.bottom = `${p.bottom}px`;
  }, []);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    place();
    window.addEventListener("resize", later);
    window.addEventListener(CARDS_MOVED, later);
    // Dialogs open and close (their open attribute), and overlays come and go.
    const changes = new MutationObserver(() => {
      // A dialog that closes or goes takes the stack with it: it leaves at once, not a frame later.
      if (host && (!host.isConnected || !host.open)) place();
      else later();
    });
    changes.observe(el.ownerDocument.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["open"],
    });
    const size = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    size?.observe(el);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", later);
      window.removeEventListener(CARDS_MOVED, later);
      changes.disconnect();
      size?.disconnect();
    };
  }, [host, place]);
  useLayoutEffect(place, [list, place]);
  const stack = (
    <section ref={ref} className="toasts" aria-label="Notifications">
      {list.map((t) => (
        <div
          key={t.id}
          className={`toast${t.leaving ? " leaving" : ""}`}
          data-kind={t.kind}
          role={t.kind === "error" ? "alert" : "status"}
          onPointerEnter={() => toasts.hold(t.id, "pointer", true)}
          onPointerLeave={() => toasts.hold(t.id, "pointer", false)}
          onFocus={() => toasts.hold(t.id, "focus", true)}
          onBlur={(e) => {
            if (!e.currentTarget.contains(e.relatedTarget as Node | null)) toasts.hold(t.id, "focus", false);
          }}
        >
          {t.art ? (
            <Illustration name={t.art as IllustrationName} className="toast-art" />
          ) : (
            <span className="toast-icon" aria-hidden="true">
              {ICON[t.kind]}
            </span>
          )}
          <span className="toast-text">{t.text}</span>
          {t.actions.map((a) => (
            <button
              key={a.label}
              type="button"
              className="small"
              onClick={() => {
                a.run();
                if (!a.keep) actions.closeToast(t.id);
              }}
            >
              {a.label}
            </button>
          ))}
          <button type="button" className="icon small" aria-label="Dismiss" onClick={() => actions.closeToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </section>
  );
  return host ? createPortal(stack, host) : stack;
}
