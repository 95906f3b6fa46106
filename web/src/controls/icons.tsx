// The few 16-unit icons the shell draws.
const PATHS = {
  undo: "M6 3L2 7l4 4M2.5 7H10a4 4 0 010 8H7",
  redo: "M10 3l4 4-4 4M13.5 7H6a4 4 0 000 8h3",
  history: "M8 2.5a5.5 5.5 0 11-5.2 3.7M2.5 2.5v3.5H6M8 5v3.2l2.2 1.4",
  cube: "M8 1.5l5.5 3.2v6.6L8 14.5l-5.5-3.2V4.7zM2.5 4.7L8 8l5.5-3.3M8 8v6.5",
  sparkle: "M8 1.5l1.6 4.9 4.9 1.6-4.9 1.6L8 14.5l-1.6-4.9L1.5 8l4.9-1.6z",
  pencil: "M10.5 2.5l3 3-8 8H2.5v-3zM9 4l3 3",
  ruler: "M1.5 10.5l9-9 4 4-9 9zM4.5 7.5l1.5 1.5M6.5 5.5l1.5 1.5M8.5 3.5l1.5 1.5",
  import: "M8 1.5v9M4.5 7L8 10.5 11.5 7M2.5 12v2h11v-2",
  chevron: "M4 6l4 4 4-4",
  close: "M3.5 3.5l9 9M12.5 3.5l-9 9",
  more: "M3 8h.01M8 8h.01M13 8h.01",
  left: "M10 3L5 8l5 5",
  right: "M6 3l5 5-5 5",
  // The tool strip's tools, shown alone once the top bar folds their labels away.
  group: "M1.5 1.5h13v13h-13zM4.5 4.5h3.5V8H4.5zM8 8h3.5v3.5H8z",
  ungroup: "M1.5 1.5h6v6h-6zM8.5 8.5h6v6h-6z",
  duplicate: "M5.5 5.5h8v8h-8zM2.5 10.5v-8h8",
  hide: "M1.5 8s2.5-4.5 6.5-4.5S14.5 8 14.5 8s-2.5 4.5-6.5 4.5S1.5 8 1.5 8zM2.5 2.5l11 11",
  show: "M1.5 8s2.5-4.5 6.5-4.5S14.5 8 14.5 8s-2.5 4.5-6.5 4.5S1.5 8 1.5 8zM8 6a2 2 0 110 4 2 2 0 010-4z",
  delete: "M2.5 4h11M6 4V2.5h4V4M4 4l.8 9.5h6.4L12 4M6.5 6.5V11M9.5 6.5V11",
  select: "M3.5 2l8.5 6-3.8.8 2.3 4.2-1.6.9-2.3-4.2-3.1 2.6z",
  paint:
    "M13.5 2.5L8 8M8 8l-1.5-1.5M8 8l1.5 1.5M6.5 9.5a2.5 2.5 0 00-3.5 0c-.8.8-.5 2.5-1.5 3.5 1.5 0 3.5.3 5-1.2a2.5 2.5 0 000-2.3",
  layFlat: "M1.5 13.5h13M3.5 11L8 3.5l4.5 7.5z",
  export: "M8 10.5v-9M4.5 5L8 1.5 11.5 5M2.5 10v4h11v-4",
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={name === "more" ? 2.6 : 1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
