// A colour row's menu: recolour, paint, select its parts, move, replace and delete.
import { Menu } from "../controls/Menu";
import type { ColorRow } from "./color-rows";
import { deleteColorIntent } from "../workbench/palette-intents";
import { COLORS_TEXTS } from "./colors-texts";
import type { ColorsSectionState } from "./useColorsSection";

export function ColorMenu({ colors, menuRow }: { colors: ColorsSectionState; menuRow: ColorRow }) {
  const { recipe, workbench, rows, anchors, blocked, setMenu, setRecolor, setReplace, move } = colors;
  return (
    <Menu
      open
      anchor={{ current: anchors.current.get(`more:${menuRow.color}`) ?? null }}
      label={`Actions for ${menuRow.name}`}
      onClose={() => setMenu(null)}
      items={[
        { label: "Recolor…", disabled: !!blocked, onSelect: () => setRecolor(menuRow.color) },
        {
          label: "Paint with this color",
          title: "The paint tool (P): click parts to give them this color",
          onSelect: () => {
            workbench.setBrush(menuRow.color);
            workbench.setTool("paint");
          },
        },
        {
          label: "Select its parts",
          disabled: !menuRow.used,
          onSelect: () => workbench.select(menuRow.parts.map((p) => p.path)),
        },
        { kind: "separator" },
        {
          label: "Move up",
          shortcut: "Alt+↑",
          disabled: !!blocked || menuRow.slot === 1,
          onSelect: () => move(menuRow.color, menuRow.slot - 2),
        },
        {
          label: "Move down",
          shortcut: "Alt+↓",
          disabled: !!blocked || menuRow.slot === rows.length,
          onSelect: () => move(menuRow.color, menuRow.slot),
        },
        { kind: "separator" },
        {
          label: "Replace with…",
          title: "Move its parts to another color",
          disabled: !!blocked || rows.length === 1 || !menuRow.used,
          onSelect: () => setReplace({ id: menuRow.color, deleting: false }),
        },
        menuRow.used
          ? {
              label: "Delete…",
              title: "Its parts take another color first",
              danger: true,
              disabled: !!blocked || rows.length === 1,
              onSelect: () => setReplace({ id: menuRow.color, deleting: true }),
            }
          : {
              label: "Delete",
              danger: true,
              title: rows.length === 1 ? COLORS_TEXTS.lastColor : undefined,
              disabled: !!blocked || rows.length === 1,
              onSelect: () => workbench.applyEdit(deleteColorIntent(recipe, menuRow.color, null)),
            },
      ]}
    />
  );
}
