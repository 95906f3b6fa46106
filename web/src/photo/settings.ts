// The photo mode's settings, kept under "photo-settings" and read back field by field, and the
// tables they choose from: studio presets, finishes, sizes and the defaults of each graphics tier.
import type { Adapter, Tier } from "../graphics/adapter";
import type { Preset } from "../graphics/quality";

export type StudioId = "studio-light" | "studio-dark" | "daylight" | "warm";
export type FinishId = "matte" | "satin" | "silk" | "glossy" | "filaments";
export type SizeId = "window" | "1080p" | "1440p" | "4k" | "8k";
export type PhotoTier = "software" | Tier;

export interface PhotoSettings {
  preset: StudioId;
  finish: FinishId;
  layers: boolean;
  dof: boolean;
  fstop: number;
  resolution: SizeId;
  /** 0 stands for the tier's default. */
  samples: number;
}

export const SETTINGS_KEY = "photo-settings";
export const FSTOPS = [1.4, 2, 2.8, 4, 5.6, 8, 11, 16, 22];
export const SAMPLE_COUNTS = [16, 32, 64, 128, 256, 512, 1024, 2048, 4096];
export const STUDIO_IDS: StudioId[] = ["studio-light", "studio-dark", "daylight", "warm"];
export const FINISH_IDS: FinishId[] = ["matte", "satin", "silk", "glossy", "filaments"];

export const SIZES: { id: SizeId; label: string; width: number; height: number }[] = [
  { id: "window", label: "Window", width: 0, height: 0 },
  { id: "1080p", label: "1080p", width: 1920, height: 1080 },
  { id: "1440p", label: "1440p", width: 2560, height: 1440 },
  { id: "4k", label: "4K", width: 3840, height: 2160 },
  { id: "8k", label: "8K", width: 7680, height: 4320 },
];

export interface TierRow {
  samples: number;
  largest: number;
  tile: number;
  bounces: number;
  preview: number;
}

// prettier-ignore
export const TIER_ROWS: Record<PhotoTier, TierRow> = {
  software: { samples: 16,   largest: 518_400,    tile: 64,  bounces: 2, preview: 14_400 },
  low:      { samples: 64,   largest: 2_073_600,  tile: 128, bounces: 3, preview: 57_600 },
  medium:   { samples: 256,  largest: 3_686_400,  tile: 192, bounces: 4, preview: 90_000 },
  high:     { samples: 512,  largest: 8_294_400,  tile: 256, bounces: 5, preview: 129_600 },
  ultra:    { samples: 2048, largest: 33_177_600, tile: 512, bounces: 6, preview: 518_400 },
};

/** The photo tier of the quality setting: a software renderer has its own row whatever the preset. */
export function photoTier(preset: Preset, adapter: Pick<Adapter, "software" | "tier">): PhotoTier {
  if (adapter.software) return "software";
  switch (preset) {
    case "auto":
      return adapter.tier;
    case "battery":
      return "low";
    case "balanced":
      return "medium";
    default:
      return preset;
  }
}

export function defaultSettings(dark: boolean): PhotoSettings {
  return {
    preset: dark ? "studio-dark" : "studio-light",
    finish: "matte",
    layers: false,
    dof: false,
    fstop: 5.6,
    resolution: "window",
    samples: 0,
  };
}

type Store = Pick<Storage, "getItem" | "setItem">;

/** The stored settings; every field that is missing or not allowed takes its default. */
export function readSettings(storage: Store | null, dark: boolean): PhotoSettings {
  const d = defaultSettings(dark);
  let raw: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(storage?.getItem(SETTINGS_KEY) ?? "null");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) raw = parsed;
  } catch {
    // Damaged settings read as the defaults.
  }
  const one = <T>(value: unknown, allowed: readonly T[], fallback: T): T =>
    allowed.includes(value as T) ? (value as T) : fallback;
  return {
    preset: one(raw.preset, STUDIO_IDS, d.preset),
    finish: one(raw.finish, FINISH_IDS, d.finish),
    layers: one(raw.layers, [true, false], d.layers),
    dof: one(raw.dof, [true, false], d.dof),
    fstop: one(raw.fstop, FSTOPS, d.fstop),
    resolution: one(
      raw.resolution,
      SIZES.map((s) => s.id),
      d.resolution,
    ),
    samples: one(raw.samples, [0, ...SAMPLE_COUNTS], d.samples),
  };
}

export function writeSettings(storage: Store | null, settings: PhotoSettings) {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // A preference that cannot be kept is only forgotten.
  }
}

/** What the drawing context allows: the largest texture and renderbuffer side, and float targets. */
export interface ContextLimits {
  maxTextureSize: number;
  maxRenderbufferSize: number;
  floatTargets: boolean;
}

function fitsContext(width: number, height: number, limits: ContextLimits) {
  const side = Math.min(limits.maxTextureSize, limits.maxRenderbufferSize);
  return limits.floatTargets && width <= side && height <= side;
}

/** The sizes the list offers: "window" always, a fixed size when the tier and the context allow it. */
export function sizesOffered(tier: PhotoTier, limits: ContextLimits): SizeId[] {
  const largest = TIER_ROWS[tier].largest;
  return SIZES.filter(
    (s) => s.id === "window" || (s.width * s.height <= largest && fitsContext(s.width, s.height, limits)),
  ).map((s) => s.id);
}

/** The size used: a stored size that is not offered falls back to "window". */
export function sizeUsed(stored: SizeId, tier: PhotoTier, limits: ContextLimits): SizeId {
  return sizesOffered(tier, limits).includes(stored) ? stored : "window";
}

export function samplesUsed(stored: number, tier: PhotoTier) {
  return stored === 0 ? TIER_ROWS[tier].samples : stored;
}

/**
 * The traced size: a fixed size as it is; "window" the host's size × min(device pixel ratio, 2),
 * scaled down uniformly to the tier's largest picture and the context's largest side.
 */
export function tracedSize(
  size: SizeId,
  host: { width: number; height: number; dpr: number },
  tier: PhotoTier,
  limits: ContextLimits,
): [number, number] {
  const fixed = SIZES.find((s) => s.id === size)!;
  if (size !== "window") return [fixed.width, fixed.height];
  const ratio = Math.min(host.dpr || 1, 2);
  let w = Math.max(1, host.width * ratio);
  let h = Math.max(1, host.height * ratio);
  const largest = TIER_ROWS[tier].largest;
  if (w * h > largest) {
    const k = Math.sqrt(largest / (w * h));
    w *= k;
    h *= k;
  }
  const side = Math.max(1, Math.min(limits.maxTextureSize, limits.maxRenderbufferSize) || Infinity);
  if (w > side || h > side) {
    const k = side / Math.max(w, h);
    w *= k;
    h *= k;
  }
  return [Math.max(1, Math.floor(w)), Math.max(1, Math.floor(h))];
}

// ---- finishes --------------------------------------------------------------------------------

export interface Finish {
  id: Exclude<FinishId, "filaments">;
  label: string;
  roughness: number;
  metalness: number;
  specular: number;
  coat: number;
  layers: number;
}

// prettier-ignore
export const FINISHES: Finish[] = [
  { id: "matte",  label: "Matte PLA",   roughness: 0.8,  metalness: 0,    specular: 0.45, coat: 0,   layers: 0.45 },
  { id: "satin",  label: "Satin",       roughness: 0.46, metalness: 0,    specular: 0.8,  coat: 0,   layers: 0.7 },
  { id: "silk",   label: "Silk",        roughness: 0.3,  metalness: 0.55, specular: 1,    coat: 0,   layers: 1 },
  { id: "glossy", label: "Glossy PETG", roughness: 0.16, metalness: 0,    specular: 1,    coat: 0.6, layers: 0.6 },
];

export const FINISH_LABELS: Record<FinishId, string> = {
  matte: "Matte PLA",
  satin: "Satin",
  silk: "Silk",
  glossy: "Glossy PETG",
  filaments: "From filament names",
};

const FINISH_RULES: [RegExp, Finish["id"]][] = [
  [/silk|metal/, "silk"],
  [/\b(pet|petg)\b|pctg|translucent|transparent|clear|gloss/, "glossy"],
  [/\b(abs|asa|pc|pa\d*|nylon|hips|tpu|tpe)\b|basic|satin/, "satin"],
];

/** The finish a filament's material name suggests; the first rule that matches wins. */
export function finishForMaterial(material: string | null | undefined): Finish["id"] {
  const name = (material ?? "").toLowerCase();
  return FINISH_RULES.find(([rule]) => rule.test(name))?.[1] ?? "matte";
}

export function finishById(id: Finish["id"]): Finish {
  return FINISHES.find((f) => f.id === id)!;
}
