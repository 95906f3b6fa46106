// What About credits, and the version information that a problem report carries.
import { adapterText, type Adapter, type GpuInfo } from "../graphics/adapter";

export interface Credit {
  project: string;
  role: string;
  license: string;
  /** npm packages of the page or linked libraries (sonames) that this row stands for. */
  ships: string[];
}

// Each row names what the build really bundles (npm) or links (the program's sonames).
export const CREDITS: readonly Credit[] = [
  { project: "Quillmere solid engine", role: "Geometry kernel", license: "Quillmere", ships: [] },
  { project: "Clipper", role: "Polygon clipping", license: "BSL-1.0", ships: ["libpolyclipping"] },
  { project: "oneTBB", role: "Parallel building", license: "Apache-2.0", ships: ["libtbb"] },
  { project: "FreeType", role: "Outlines of text", license: "FTL or GPL-2.0+", ships: ["libfreetype"] },
  { project: "GTK", role: "Desktop app", license: "LGPL-2.1+", ships: ["libgtk-3", "libgdk-3"] },
  {
    project: "WebKitGTK",
    role: "Desktop app",
    license: "LGPL-2.1+",
    ships: ["libwebkit2gtk-4.1", "libjavascriptcoregtk-4.1"],
  },
  { project: "libsecret", role: "Stored keys", license: "LGPL-2.1+", ships: ["libsecret-1"] },
  { project: "React", role: "User interface", license: "MIT", ships: ["react", "react-dom"] },
  { project: "zustand", role: "Page state", license: "MIT", ships: ["zustand"] },
  { project: "three.js", role: "3D view", license: "MIT", ships: ["three"] },
  { project: "three-mesh-bvh", role: "Picking and photos", license: "MIT", ships: ["three-mesh-bvh"] },
  { project: "GitHub Copilot CLI", role: "AI runtime", license: "GitHub Copilot CLI License", ships: [] },
  { project: "DejaVu", role: "Sans, serif and mono text", license: "Bitstream Vera Fonts License", ships: [] },
  {
    project: "Nunito, Saira Stencil One, Pacifico",
    role: "Rounded, stencil and script text",
    license: "SIL Open Font License 1.1",
    ships: [],
  },
];

/**
 * Linked libraries the table leaves to the full notices: the C and C++ runtimes, GLib's stack
 * under GTK, and the small helpers. Everything else the program links must have a row.
 */
export const LEFT_TO_NOTICES = [
  "libc",
  "libm",
  "libstdc++",
  "libgcc_s",
  "libz",
  "libglib-2.0",
  "libgobject-2.0",
  "libgio-2.0",
  "libcairo",
  "libsoup-3.0",
  "libcurl",
  "libsodium",
  "libzip",
  "libexpat",
  "libfmt",
  "libpci",
  "libbrotlidec",
];

export interface SystemInfo {
  windows?: string;
  webview2?: string;
  version?: string;
}

/** Memory in megabytes: whole gigabytes from 1024 MB up. */
export function memoryText(mb: number): string {
  return mb >= 1024 ? `${Math.round(mb / 1024)} GB` : `${mb} MB`;
}

/** The version information, a line each, as "Copy version info" copies it. */
export function versionInfo(system: SystemInfo | null, gpu: Adapter, graphics: GpuInfo | null): string {
  const lines = [
    system?.version ? `Quillmere ${system.version}` : "Quillmere (version unknown)",
    system?.windows || "Linux (version unknown)",
    `WebKitGTK ${system?.webview2 || "unknown"}`,
    `GPU: ${adapterText(gpu)}`,
  ];
  if (gpu.renderer && !gpu.masked) lines.push(`WebGL: ${gpu.renderer}`);
  const adapters = graphics?.adapters ?? [];
  if (adapters.length)
    lines.push(
      `Adapters: ${adapters
        .map((a) => `${a.name} (${a.software ? "software" : memoryText(a.memory ?? 0)})`)
        .join(", ")}`,
    );
  if (graphics?.hybrid || adapters.length >= 2)
    lines.push(
      `High-performance GPU: ${graphics?.preference === "system" ? "off" : "on"}${graphics?.applied ? ", in use" : ""}`,
    );
  return lines.join("\n");
}
