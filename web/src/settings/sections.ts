// The settings dialog's sections, the scroll marker's rule, and the texts built from the
// graphics state.
import type { Adapter, GpuInfo, Tier } from "../graphics/adapter";
import type { Quality } from "../graphics/quality";
import type { FrameSummary } from "../graphics/stats";

export interface SettingsSection {
  id: "appearance" | "graphics" | "ai" | "printer" | "about";
  name: string;
  icon: string;
  keywords: string;
}

export const SECTIONS: readonly SettingsSection[] = [
  { id: "appearance", name: "Appearance", icon: "☀", keywords: "theme dark light match system colors mode" },
  { id: "graphics", name: "Graphics", icon: "▦", keywords: "gpu graphics card quality performance rendering smooth" },
  {
    id: "ai",
    name: "AI",
    icon: "✦",
    keywords:
      "vintrel ai account sign in sign out credits balance usage tier fast balanced smart chat github copilot model effort api key byok openai azure foundry anthropic local ollama lm studio llama",
  },
  {
    id: "printer",
    name: "Printer & filaments",
    icon: "⎙",
    keywords: "bambu studio slicer printer bed ams filament spools trays",
  },
  {
    id: "about",
    name: "About",
    icon: "ⓘ",
    keywords: "version updates update check upgrade licenses notices credits report issue support",
  },
];

export const SCROLL_MARK_PX = 48;
export const END_SLACK_PX = 2;

/**
 * The section the pane shows: the last whose top is within 48 px of the pane's top, or the
 * last section when the pane is scrolled to its end. `tops` are relative to the pane's top.
 */
export function currentSection(tops: readonly number[], scrollTop: number, scrollHeight: number, clientHeight: number) {
  if (tops.length === 0) return 0;
  if (scrollHeight - scrollTop - clientHeight <= END_SLACK_PX) return tops.length - 1;
  let at = 0;
  tops.forEach((top, i) => {
    if (top <= SCROLL_MARK_PX) at = i;
  });
  return at;
}

export const TIER_NAMES: Record<Tier, string> = { low: "Basic", medium: "Standard", high: "High", ultra: "Ultra" };

const thousands = new Intl.NumberFormat("en-US");

export function adapterLine(gpu: Adapter, measuring: boolean): string {
  if (gpu.software)
    return "Software rendering: the 3D view will be slow. Update your graphics driver, or check that hardware acceleration is on.";
  if (measuring) return "Measuring this graphics processor…";
  if (gpu.score === null) return `${gpu.vendor} · not measured yet`;
  return `${gpu.vendor} · measured ${thousands.format(gpu.score)} Mpix/s`;
}

/** The quality in force, as the Quality row describes it. */
export function qualityLine(q: Quality): string {
  const parts: string[] = [];
  parts.push(
    q.pixelRatioCap > 2
      ? "full display sharpness"
      : q.pixelRatioCap === 2
        ? "up to 2× pixel density"
        : q.pixelRatioCap > 1
          ? "up to 1.5× pixel density"
          : "standard pixel density",
  );
  parts.push(q.msaa > 0 ? `${q.msaa}× multisampling while moving` : "smoothed edges (FXAA) while moving");
  parts.push(`${q.stillSamples}-sample stills`);
  parts.push(q.shadow.soft ? "soft studio shadows" : "contact shadows");
  if (q.maxScale > 1) parts.push("supersampling when there’s headroom");
  if (q.frameCap !== null) parts.push(`${q.frameCap} fps while moving`);
  const head = q.preset === "auto" ? `Auto uses ${TIER_NAMES[q.tier]} for this graphics processor: ` : "";
  return `${head}${parts.join(" · ")}.`;
}

export function frameLine(s: FrameSummary | null): string {
  if (!s || s.fps <= 0) return "Idle: the 3D view draws only when something changes";
  const ms = s.gpu !== null ? `${s.gpu.toFixed(1)} ms on the GPU` : `${(s.cpu ?? 0).toFixed(1)} ms to draw`;
  const scale = s.scale ?? 1;
  const res = scale >= 0.995 && scale <= 1.005 ? " · full resolution" : ` · ${Math.round(scale * 100)}% resolution`;
  return `${Math.round(s.fps)} fps · ${ms}${res}`;
}

/** The switch's explanation and, when the choice waits for a restart, the restart note. */
export function gpuLines(info: GpuInfo | null, on: boolean): { text: string; restart: string | null } {
  if (!info)
    return {
      text: "On laptops with two graphics processors, draw with the more powerful one. Applies when you restart Quillmere.",
      restart: null,
    };
  const adapters = info.adapters ?? [];
  if (!info.hybrid && adapters.length === 0)
    return {
      text: "On laptops with two graphics processors, draw with the more powerful one. Applies when you restart Quillmere.",
      restart: null,
    };
  const text =
    info.hybrid || adapters.length >= 2
      ? `This computer has two graphics processors; when this is on, Quillmere draws with ${info.highPerformance || "the more powerful one"}. Applies when you restart Quillmere.`
      : `This computer has one graphics processor (${adapters[0]?.name ?? "unknown"}), so this changes nothing here.`;
  const twoGpus = info.hybrid || adapters.length >= 2;
  const restart =
    twoGpus && on !== !!info.applied
      ? on
        ? "Restart Quillmere to switch to the high-performance GPU."
        : "Restart Quillmere to stop using the high-performance GPU."
      : null;
  return { text, restart };
}
