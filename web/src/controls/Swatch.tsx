// A colour's square: filled with the colour, or hatched for a hole.
export function Swatch({ color, hole, title }: { color?: string | null; hole?: boolean; title?: string }) {
  return (
    <span
      className={`swatch${hole ? " swatch-hole" : ""}`}
      title={title}
      aria-hidden="true"
      style={color && !hole ? { background: color } : undefined}
    />
  );
}
