// The Shapes tab: search, categories, sections of tiles with their pictures, variants and tips;
// a click adds the item, a press and drag drops it onto the model or the bed.
import "./library.css";
import { type KeyboardEvent, type PointerEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Menu } from "../controls/Menu";
import { tipAttributes } from "../controls/tooltip";
import { CATEGORIES, type Category, type LibraryItem } from "../recipe/library";
import { featureName, findFeature } from "../recipe/tree";
import { usePage, useWorkbench } from "../workbench/context";
import { revealParts } from "../workbench/reveal-parts";
import { DRAG_START_PX } from "./drop";
import { editBlocker } from "../workbench/pipeline";
import {
  clickIntent,
  type ExtraTile,
  hasSolid,
  LIBRARY_TAB_TEXTS,
  librarySections,
  placeTileTip,
  readLibraryChoices,
  sizeText,
  tileTipLines,
  writeLibraryChoices,
} from "./items";
import { useMyShapes, MY_SHAPES_TEXTS } from "./my-shapes";
import { useTilePicture } from "./pictures";

/** How long the pointer rests on a tile before its tip shows. */
export const TILE_TIP_DELAY = 350;

const CATEGORY_ORDER: Category[] = ["basic", "holes", "text", "mechanical", "templates"];

/** The variant chip's title; the lidded box's names what its lid holds by: screws or a lip. */
export function variantTitle(item: LibraryItem, variant: string | null = item.variant): string {
  if (item.category === "text") return "Font";
  if (item.id === "lidded-box") return variant === "screws" ? "Screws" : "Lip";
  if (item.id === "gear" || item.category === "templates") return "Style";
  return "Size";
}

function TilePicture({ item, variant }: { item: LibraryItem; variant: string | null }) {
  const src = useTilePicture(item, variant);
  return src ? (
    <img className="tile-picture" src={src} alt="" width={48} height={42} draggable={false} />
  ) : (
    <span className="tile-picture" />
  );
}

interface TipTarget {
  item: LibraryItem;
  variant: string | null;
  tile: HTMLElement;
}

/** The tile's tip, beside the tile in the window; the caller decides when it shows. */
function TileTip({ target, texts }: { target: TipTarget; texts: ReturnType<typeof tileTipLines> }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const tip = ref.current;
    if (!tip) return;
    const win = tip.ownerDocument.defaultView!;
    const place = placeTileTip(
      target.tile.getBoundingClientRect(),
      { width: tip.offsetWidth, height: tip.offsetHeight },
      { width: win.innerWidth, height: win.innerHeight },
    );
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
    tip.dataset.side = place.side;
  });
  return createPortal(
    <div ref={ref} id="tile-tip" className="tooltip tile-tip" role="tooltip">
      <div className="tip-label">{texts.title}</div>
      {texts.lines.map((line, i) => (
        <div key={i} className="tip-detail">
          {line}
        </div>
      ))}
      <div className={texts.refused ? "tile-tip-use refused" : "tile-tip-use"}>{texts.use}</div>
    </div>,
    target.tile.ownerDocument.body,
  );
}

export function ShapesPanel({ narrow = false }: { narrow?: boolean }) {
  const page = usePage();
  const { workbench, storage, toasts } = page;
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  const blocked = useWorkbench(editBlocker);
  const mine = useMyShapes(storage);
  const [query, setQuery] = useState("");
  const [choices, setChoices] = useState(() => readLibraryChoices(storage));
  const [variantMenu, setVariantMenu] = useState<string | null>(null);
  const chipAnchors = useRef(new Map<string, HTMLElement>());
  const grid = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);
  // A press that became a drag ends without the click it would otherwise make.
  const dragged = useRef(false);
  const library = () => workbench.viewport.library.current;
  const [tip, setTip] = useState<TipTarget | null>(null);
  const tipTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTip = () => {
    if (tipTimer.current) clearTimeout(tipTimer.current);
    tipTimer.current = null;
    setTip(null);
  };
  const openTip = (target: TipTarget, delay: number) => {
    if (tipTimer.current) clearTimeout(tipTimer.current);
    tipTimer.current = null;
    if (delay <= 0) setTip(target);
    else tipTimer.current = setTimeout(() => ((tipTimer.current = null), setTip(target)), delay);
  };
  useEffect(() => () => void (tipTimer.current && clearTimeout(tipTimer.current)), []);
  useEffect(() => {
    if (!tip) return;
    // Scrolling anything that holds the library (or the library's own sections) moves the tile away.
    const scrolled = (e: Event) => {
      const at = root.current;
      if (at && e.target instanceof Node && (e.target.contains(at) || at.contains(e.target))) closeTip();
    };
    const doc = root.current?.ownerDocument ?? document;
    doc.addEventListener("scroll", scrolled, true);
    return () => doc.removeEventListener("scroll", scrolled, true);
  }, [tip]);

  const category = choices.category === "mine" && !mine.items.length ? "all" : choices.category;
  const sections = useMemo(() => librarySections(query, category, mine.items), [query, category, mine.items]);
  const shown = sections.filter((s) => s.hits.length || s.extras.length);
  const found = shown.reduce((n, s) => n + s.hits.length, 0);
  const setChoice = (next: typeof choices) => {
    setChoices(next);
    writeLibraryChoices(storage, next);
  };
  useEffect(() => writeLibraryChoices(storage, choices), [storage, choices]);

  const solid = hasSolid(recipe);
  const one = selection.length === 1 && recipe ? findFeature(recipe, selection[0]!) : undefined;
  const tileReason = (item: LibraryItem) => blocked ?? (item.hole && !solid ? LIBRARY_TAB_TEXTS.needsSolid : null);
  const tipTexts = (item: LibraryItem, variant: string | null) =>
    tileTipLines(item, variant, {
      selectedPart: one ? featureName(one) : null,
      solid,
      reason: tileReason(item),
      size: sizeText(item, variant),
    });
  const hint = one
    ? LIBRARY_TAB_TEXTS.hintOne(featureName(one))
    : solid
      ? LIBRARY_TAB_TEXTS.hintBeside
      : LIBRARY_TAB_TEXTS.hintBed;

  const startExtra = (tile: ExtraTile) => {
    closeTip();
    if (tile.id === "svg") void page.files.addOutline();
    else if (workbench.store.getState().tool !== "sketch") workbench.viewport.sketch.current?.toggle();
  };

  const add = (item: LibraryItem, variant: string | null) => {
    const s = workbench.store.getState();
    if (!s.recipe) return;
    const workplane = library()?.workplaneSpot(item) ?? null;
    if (workbench.applyEdit(clickIntent(s.recipe, item, variant, s.project?.report ?? null, s.selection, workplane))) {
      const added = workbench.store.getState().selection;
      if (added.length) void revealParts(added);
      if (narrow) workbench.closeDrawer();
    }
  };

  const press = (e: PointerEvent<HTMLElement>, item: LibraryItem, variant: string | null) => {
    if (e.button !== 0) return;
    dragged.current = false;
    const from = [e.clientX, e.clientY];
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
      window.removeEventListener("pointercancel", stop);
    };
    const move = (m: globalThis.PointerEvent) => {
      if (Math.hypot(m.clientX - from[0]!, m.clientY - from[1]!) < DRAG_START_PX) return;
      stop();
      const drop = library();
      if (!drop) return;
      dragged.current = true;
      // The click that ends the press (if any) comes right after its pointerup.
      window.addEventListener("pointerup", () => setTimeout(() => (dragged.current = false)), { once: true });
      drop.start(item, variant, m, {
        moved: (x, y) => {
          if (!narrow || !workbench.store.getState().drawer) return;
          const box = root.current?.closest(".panel")?.getBoundingClientRect();
          if (box && (x < box.left || x > box.right || y < box.top || y > box.bottom)) workbench.closeDrawer();
        },
        dropped: () => {
          if (narrow) workbench.closeDrawer();
        },
      });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
    window.addEventListener("pointercancel", stop);
  };

  const tileKey = (e: KeyboardEvent<HTMLElement>) => {
    const tiles = [...(grid.current?.querySelectorAll<HTMLElement>(".tile") ?? [])];
    const at = tiles.indexOf(e.currentTarget);
    if (at < 0) return;
    let to: HTMLElement | undefined;
    if (e.key === "ArrowRight") to = tiles[at + 1];
    else if (e.key === "ArrowLeft") to = tiles[at - 1];
    else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      const box = e.currentTarget.getBoundingClientRect();
      const rows = tiles
        .map((t) => ({ t, b: t.getBoundingClientRect() }))
        .filter(({ b }) => (e.key === "ArrowDown" ? b.top > box.top + 1 : b.top < box.top - 1));
      if (rows.length) {
        const rowTop =
          e.key === "ArrowDown" ? Math.min(...rows.map((r) => r.b.top)) : Math.max(...rows.map((r) => r.b.top));
        const row = rows.filter((r) => Math.abs(r.b.top - rowTop) < 1);
        to = row.reduce((best, r) => (Math.abs(r.b.left - box.left) < Math.abs(best.b.left - box.left) ? r : best)).t;
      }
    } else return;
    e.preventDefault();
    to?.focus();
  };

  return (
    <div ref={root} className="shapes-panel">
      <input
        type="search"
        className="shapes-search"
        aria-label={LIBRARY_TAB_TEXTS.search}
        placeholder={LIBRARY_TAB_TEXTS.placeholder}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && query) {
            e.preventDefault();
            setQuery("");
          }
        }}
      />
      <div className="categories" role="group" aria-label="Categories">
        <button
          type="button"
          className="chip"
          aria-pressed={category === "all"}
          {...tipAttributes(LIBRARY_TAB_TEXTS.allTip)}
          onClick={() => setChoice({ ...choices, category: "all" })}
        >
          {LIBRARY_TAB_TEXTS.all}
        </button>
        {(mine.items.length ? (["mine", ...CATEGORY_ORDER] as Category[]) : CATEGORY_ORDER).map((c) => (
          <button
            key={c}
            type="button"
            className="chip"
            aria-pressed={category === c}
            {...tipAttributes(CATEGORIES[c].name, null, CATEGORIES[c].detail)}
            onClick={() => setChoice({ ...choices, category: c })}
          >
            {CATEGORIES[c].short}
          </button>
        ))}
      </div>
      <p className="field-hint">{hint}</p>
      {query.trim() && found ? <p className="field-hint">{LIBRARY_TAB_TEXTS.found(found)}</p> : null}
      <div ref={grid} className="shape-sections">
        {shown.map((section) => (
          <section key={section.id} className="shape-section" aria-label={section.name}>
            <h3 className="field-group">{section.name}</h3>
            <div className="tiles">
              {section.hits.map(({ item, variant: hitVariant }) => {
                const variant = choices.variants[item.id] ?? hitVariant ?? item.variant;
                const reason = tileReason(item);
                const texts = tipTexts(item, variant);
                const chosen = item.variants.find((v) => v.id === variant);
                return (
                  <div key={item.id} className="tile-wrap">
                    <button
                      type="button"
                      className="tile"
                      data-item={item.id}
                      aria-disabled={reason ? true : undefined}
                      aria-label={item.name}
                      aria-description={[...texts.lines, texts.use].join(". ")}
                      aria-describedby={tip?.item.id === item.id ? "tile-tip" : undefined}
                      onClick={() => {
                        if (dragged.current) {
                          dragged.current = false;
                          return;
                        }
                        if (!reason) add(item, variant);
                      }}
                      onPointerDown={(e) => {
                        closeTip();
                        if (!reason) press(e, item, variant);
                      }}
                      onPointerEnter={(e) => {
                        if (e.pointerType !== "touch")
                          openTip({ item, variant, tile: e.currentTarget }, TILE_TIP_DELAY);
                        if (!reason) library()?.point(item, variant);
                      }}
                      onPointerLeave={() => {
                        closeTip();
                        library()?.point(null, null);
                      }}
                      onFocus={(e) => {
                        let keyboard = true;
                        try {
                          keyboard = e.currentTarget.matches(":focus-visible");
                        } catch {
                          keyboard = true;
                        }
                        if (keyboard) openTip({ item, variant, tile: e.currentTarget }, 0);
                      }}
                      onBlur={closeTip}
                      onKeyDown={(e) => {
                        if (e.key === "Escape" && tip) {
                          e.preventDefault();
                          closeTip();
                          return;
                        }
                        tileKey(e);
                      }}
                    >
                      <TilePicture item={item} variant={variant} />
                      <span className="tile-name">{item.name}</span>
                    </button>
                    {item.variants.length > 1 ? (
                      <button
                        type="button"
                        className="chip variant-chip"
                        aria-label={`${variantTitle(item, chosen?.id ?? null)} of the ${item.name.toLowerCase()}: ${chosen?.name ?? ""}`}
                        ref={(el) => {
                          if (el) chipAnchors.current.set(item.id, el);
                        }}
                        onClick={() => setVariantMenu(item.id)}
                      >
                        {chosen?.name ?? "…"}
                      </button>
                    ) : null}
                    {item.category === "mine" ? (
                      <button
                        type="button"
                        className="icon small tile-remove"
                        aria-label={MY_SHAPES_TEXTS.remove(item.name)}
                        onClick={() => {
                          const undo = mine.remove(item.id);
                          if (undo)
                            toasts.toast({
                              kind: "success",
                              text: MY_SHAPES_TEXTS.removed(item.name),
                              action: { label: "Undo", run: undo },
                            });
                        }}
                      >
                        ×
                      </button>
                    ) : null}
                  </div>
                );
              })}
              {section.extras.map((tile) => (
                <div key={tile.id} className="tile-wrap">
                  <button
                    type="button"
                    className="tile tile-extra"
                    data-extra={tile.id}
                    aria-disabled={blocked ? true : undefined}
                    aria-label={tile.label}
                    {...tipAttributes(tile.label, null, blocked ?? tile.tip)}
                    onClick={() => {
                      if (!blocked) startExtra(tile);
                    }}
                    onPointerDown={closeTip}
                    onKeyDown={tileKey}
                  >
                    <span className="tile-picture tile-extra-mark" aria-hidden="true">
                      {tile.id === "svg" ? "✒" : "✎"}
                    </span>
                    <span className="tile-name">{tile.name}</span>
                  </button>
                </div>
              ))}
            </div>
          </section>
        ))}
        {!shown.length ? (
          <div className="no-shapes">
            <p>
              {category === "all"
                ? LIBRARY_TAB_TEXTS.none(query.trim())
                : LIBRARY_TAB_TEXTS.noneIn(query.trim(), CATEGORIES[category as Category]?.name ?? category)}
            </p>
            <p>
              {["gear", "hole", "text", "box", "screw"].map((w, i) => (
                <span key={w}>
                  {i ? ", " : "Try "}
                  <button type="button" className="link" onClick={() => setQuery(w)}>
                    {w}
                  </button>
                </span>
              ))}
              .
            </p>
            {category !== "all" ? (
              <button type="button" className="link" onClick={() => setChoice({ ...choices, category: "all" })}>
                {LIBRARY_TAB_TEXTS.everyCategory}
              </button>
            ) : null}
          </div>
        ) : null}
        {blocked ? <p className="field-hint">{blocked}</p> : null}
      </div>
      {tip ? <TileTip target={tip} texts={tipTexts(tip.item, choices.variants[tip.item.id] ?? tip.variant)} /> : null}
      {variantMenu
        ? (() => {
            const item = sections.flatMap((s) => s.hits).find((h) => h.item.id === variantMenu)?.item;
            if (!item) return null;
            const current = choices.variants[item.id] ?? item.variant;
            return (
              <Menu
                open
                anchor={{ current: chipAnchors.current.get(item.id) ?? null }}
                label={`${variantTitle(item, current)} of the ${item.name.toLowerCase()}`}
                onClose={() => setVariantMenu(null)}
                items={item.variants.map((v) => ({
                  label: v.name,
                  detail: v.hint,
                  checked: v.id === current,
                  onSelect: () => setChoice({ ...choices, variants: { ...choices.variants, [item.id]: v.id } }),
                }))}
              />
            );
          })()
        : null}
    </div>
  );
}
