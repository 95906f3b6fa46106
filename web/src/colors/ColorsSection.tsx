// The model panel's Colors section: the palette slot by slot, with recolour, rename, material,
// the row menu, replace and delete, reordering by drag or keys, and the notices for duplicate
// and unused colours.
import "./colors.css";
import { Section } from "../controls/Section";
import { tipAttributes } from "../controls/tooltip";
import { MATERIALS } from "../recipe/filament";
import type { Recipe } from "../recipe/types";
import { FilamentWarnings } from "./FilamentSlots";
import { ColorMenu } from "./ColorMenu";
import { ColorNotices } from "./ColorNotices";
import { RecolorPopover, ReplaceForm } from "./ColorPopovers";
import { ColorRowItem } from "./ColorRowItem";
import { COLORS_TEXTS } from "./colors-texts";
import { useColorsSection } from "./useColorsSection";

export { COLORS_TEXTS, colorDropSlot } from "./colors-texts";

export function ColorsSection({ recipe }: { recipe: Recipe }) {
  const colors = useColorsSection(recipe);
  const { workbench, rows, palette, blocked, full, trays, list, moveDrag, up, cancelDrag, openAms, addColor } = colors;
  const { recolorRow, anchors, closeRecolor, menuRow, replace, setReplace, warnings } = colors;
  return (
    <Section
      id="palette"
      title={COLORS_TEXTS.title(palette.length)}
      actions={
        <>
          <button type="button" className="small" {...tipAttributes(COLORS_TEXTS.myAmsTip)} onClick={openAms}>
            {COLORS_TEXTS.myAms}
          </button>
          <button
            type="button"
            className="icon small"
            aria-label={COLORS_TEXTS.add}
            aria-disabled={blocked || full ? true : undefined}
            {...tipAttributes(COLORS_TEXTS.add, null, blocked ?? (full ? COLORS_TEXTS.full : COLORS_TEXTS.addTip))}
            onClick={addColor}
          >
            +
          </button>
        </>
      }
    >
      <ColorNotices colors={colors} />
      <div
        ref={list}
        role="list"
        aria-label={COLORS_TEXTS.rows}
        className="color-rows"
        onPointerMove={moveDrag}
        onPointerUp={up}
        onPointerCancel={cancelDrag}
      >
        {rows.map((row, i) => (
          <ColorRowItem key={row.color} colors={colors} row={row} i={i} />
        ))}
      </div>
      <datalist id="quillmere-materials">
        {MATERIALS.map((m) => (
          <option key={m} value={m} />
        ))}
      </datalist>
      <FilamentWarnings warnings={warnings} />
      <p className="field-hint">{COLORS_TEXTS.footer}</p>
      <div className="button-row">
        <button type="button" className="small" onClick={openAms}>
          {trays.length ? COLORS_TEXTS.matchAms : COLORS_TEXTS.setupAms}
        </button>
        <button
          type="button"
          className="small"
          {...tipAttributes(COLORS_TEXTS.paintTip)}
          onClick={() => workbench.setTool("paint")}
        >
          {COLORS_TEXTS.paint}
        </button>
      </div>
      {recolorRow ? (
        <RecolorPopover
          key={recolorRow.color}
          recipe={recipe}
          row={recolorRow}
          anchor={{ current: anchors.current.get(recolorRow.color) ?? null }}
          onClose={closeRecolor}
        />
      ) : null}
      {menuRow ? <ColorMenu colors={colors} menuRow={menuRow} /> : null}
      {replace ? (
        <ReplaceForm
          recipe={recipe}
          rows={rows}
          id={replace.id}
          deleting={replace.deleting}
          anchor={{ current: anchors.current.get(`more:${replace.id}`) ?? null }}
          onClose={() => setReplace(null)}
        />
      ) : null}
    </Section>
  );
}
