// One illustration, in the dark variant when the page's theme is anything but light and the
// picture has one. Decorative unless told otherwise: then it has no alternative text.
import type { CSSProperties } from "react";
import { ILLUSTRATIONS, type IllustrationEntry, type IllustrationName } from "./illustrations";
import { usePageTheme } from "./theme";

export interface IllustrationProps {
  name: IllustrationName;
  decorative?: boolean;
  className?: string;
  style?: CSSProperties;
}

export function Illustration({ name, decorative = true, className, style }: IllustrationProps) {
  const theme = usePageTheme();
  const entry: IllustrationEntry = ILLUSTRATIONS[name];
  const src = theme !== "light" && entry.dark ? entry.dark : entry.light;
  return (
    <img
      src={src}
      width={entry.width}
      height={entry.height}
      alt={decorative ? "" : entry.alt}
      loading="lazy"
      decoding="async"
      draggable={false}
      className={className}
      style={{ maxWidth: "100%", height: "auto", ...style }}
    />
  );
}
