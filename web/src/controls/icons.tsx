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
