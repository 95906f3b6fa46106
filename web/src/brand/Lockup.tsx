// The product lockup: the mark with the word "Quillmere" beside or below it, and the tagline
// under the word when asked for. One image to assistive technology.
import type { CSSProperties } from "react";
import { BrandMark } from "./Mark";
import { LOCKUP_TONE_COLORS, TAGLINE, type MarkTone } from "./mark";

export interface LockupProps {
  /** The word below the mark instead of beside it. */
  stacked?: boolean;
  /** The mark's size in pixels: 32 beside, 96 stacked unless given. */
  size?: number;
  tagline?: boolean;
  /** Fixed colours whatever the page's theme. */
  tone?: MarkTone;
  className?: string;
}

// Sizes in pixels, rounded past what a screen can show.
const px = (value: number) => Math.round(value * 1000) / 1000;

export function Lockup({ stacked = false, size, tagline = false, tone, className }: LockupProps) {
  const mark = size ?? (stacked ? 96 : 32);
  const wordSize = px(stacked ? 0.255 * mark : 0.5 * mark);
  const colors = tone ? LOCKUP_TONE_COLORS[tone] : { word: "var(--text)", tagline: "var(--muted)" };
  const word: CSSProperties = {
    fontFamily: "var(--font-display)",
    fontWeight: 600,
    lineHeight: 1,
    fontSize: wordSize,
    textTransform: "uppercase",
    color: colors.word,
    marginTop: stacked ? px(0.17 * mark) : 0,
  };
  const line: CSSProperties = {
    fontFamily: "var(--font-ui)",
    lineHeight: 1.1,
    color: colors.tagline,
    fontSize: px(stacked ? 0.149 * mark : wordSize / 2),
    marginTop: px(stacked ? 0.15 * mark : wordSize / 4),
  };
  return (
    <div
      className={className}
      role="img"
      aria-label={tagline ? `Quillmere. ${TAGLINE}` : "Quillmere"}
      style={{
        display: "inline-flex",
        flexDirection: stacked ? "column" : "row",
        alignItems: "center",
        gap: stacked ? 0 : px(0.3 * mark),
      }}
    >
      <BrandMark size={mark} {...(tone ? { tone } : {})} />
      <div
        aria-hidden="true"
        style={{ display: "flex", flexDirection: "column", alignItems: stacked ? "center" : "flex-start" }}
      >
        <div style={word}>Quillmere</div>
        {tagline && <div style={line}>{TAGLINE}</div>}
      </div>
    </div>
  );
}
