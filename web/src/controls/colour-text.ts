// A style variable's colour as the page's drawings take it.

/** "#rrggbb" in lower case for "#RGB" or "#RRGGBB", else null. */
export function hexColour(text: string | null | undefined): string | null {
  const t = (text ?? "").trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(t)) return t;
  if (/^#[0-9a-f]{3}$/.test(t)) return `#${t[1]}${t[1]}${t[2]}${t[2]}${t[3]}${t[3]}`;
  return null;
}
