// Bambu Studio's filament colour lines, asked once per installation path in the page's
// language. Without Bambu Studio, or when it cannot be read, there are no lines.
import type { CommandClient } from "../api/client";
import type { ColorGroup } from "../api/records";
import type { ColorLine } from "../controls/ColorControls";
import { normalizeColorText } from "../recipe/filament";

/** The document's language, else the browser's, else English. */
export function pageLanguage(doc: Document | null = typeof document !== "undefined" ? document : null): string {
  const own = doc?.documentElement?.lang?.trim();
  if (own) return own;
  const browser = typeof navigator !== "undefined" ? navigator.language?.trim() : "";
  return browser || "en";
}

/** The lines as the page uses them: named colours that normalise, lines without any dropped. */
export function readColorLines(groups: readonly ColorGroup[]): ColorLine[] {
  const out: ColorLine[] = [];
  for (const group of groups) {
    const colors: ColorLine["colors"] = [];
    for (const entry of group.colors) {
      const color = normalizeColorText(entry.color);
      const name = entry.name.trim();
      if (color && name) colors.push({ name, color });
    }
    if (!colors.length) continue;
    const line: ColorLine = { name: group.name.trim(), colors };
    if (group.material.trim()) line.material = group.material.trim();
    out.push(line);
  }
  return out;
}

/** Every colour name of the lines: a palette colour named so counts as generic. */
export function lineColorNames(lines: readonly ColorLine[]): string[] {
  return [...new Set(lines.flatMap((l) => l.colors.map((c) => c.name)))];
}

export function createColorLines(client: Pick<CommandClient, "bambuColors">, language: () => string = pageLanguage) {
  const asked = new Map<string, Promise<ColorLine[]>>();
  /** The lines of the Bambu Studio at this path; none without a path, on failure or empty. */
  function colorLines(bambuPath: string | null | undefined): Promise<ColorLine[]> {
    if (!bambuPath) return Promise.resolve([]);
    let lines = asked.get(bambuPath);
    if (!lines) {
      lines = client.bambuColors(language()).then(readColorLines, () => []);
      asked.set(bambuPath, lines);
    }
    return lines;
  }
  return { colorLines };
}

export type ColorLines = ReturnType<typeof createColorLines>;
