// The brand mark as the page draws it: in the page's theme, in a forced tone, or in the
// current text colour. Decorative: the lockup or the surrounding text names it.
import { MARK_COLORS, markPaths, markWeight, type MarkTone } from "./mark";
import { usePageTheme } from "./theme";

export interface BrandMarkProps {
  /** Width and height in pixels. */
  size?: number;
  /** Draws in this tone whatever the page's theme. */
  tone?: MarkTone;
  /** Draws every part in the current text colour. */
  currentColor?: boolean;
  className?: string;
}

export function BrandMark({ size = 32, tone, currentColor = false, className }: BrandMarkProps) {
  const theme = usePageTheme();
  const paths = markPaths(markWeight(size));
  const colors = MARK_COLORS[tone ?? (theme === "light" ? "light" : "dark")];
  const fill = (part: keyof typeof colors) => (currentColor ? "currentColor" : colors[part]);
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 100 100"
      aria-hidden="true"
      focusable="false"
      style={{ display: "block", flex: "none" }}
    >
      <path fill={fill("outline")} fillRule="evenodd" d={paths.outline} />
      <path fill={fill("top")} d={paths.top} />
      <path fill={fill("left")} d={paths.left} />
      <path fill={fill("right")} d={paths.right} />
    </svg>
  );
}
