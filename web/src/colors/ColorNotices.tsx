// The Colors section's notices: colours that are the same filament, and colours no part uses.
import { tipAttributes } from "../controls/tooltip";
import { COLORS_TEXTS, quoted } from "./colors-texts";
import type { ColorsSectionState } from "./useColorsSection";

export function ColorNotices({ colors }: { colors: ColorsSectionState }) {
  const { duplicates, unused, nameOf, blocked, mergeDuplicates, removeUnused } = colors;
  return (
    <>
      {duplicates.length ? (
        <div className="notice color-notice">
          <span>
            {duplicates.length === 1
              ? COLORS_TEXTS.duplicateOne(quoted(duplicates[0]!.map(nameOf)), duplicates[0]!.length)
              : COLORS_TEXTS.duplicateMany(duplicates.length)}
          </span>
          <button
            type="button"
            className="small"
            aria-disabled={blocked ? true : undefined}
            {...tipAttributes(COLORS_TEXTS.merge, null, blocked ?? COLORS_TEXTS.mergeTip)}
            onClick={mergeDuplicates}
          >
            {COLORS_TEXTS.merge}
          </button>
        </div>
      ) : null}
      {unused.length ? (
        <div className="notice color-notice">
          <span>
            {unused.length === 1 ? COLORS_TEXTS.unusedOne(nameOf(unused[0]!)) : COLORS_TEXTS.unusedMany(unused.length)}
          </span>
          <button
            type="button"
            className="small"
            aria-disabled={blocked ? true : undefined}
            {...tipAttributes(
              COLORS_TEXTS.removeUnused(unused.length),
              null,
              blocked ?? COLORS_TEXTS.removeTip(unused.length, unused.map(nameOf).join(", ")),
            )}
            onClick={removeUnused}
          >
            {COLORS_TEXTS.removeUnused(unused.length)}
          </button>
        </div>
      ) : null}
    </>
  );
}
