// Which graphics adapter the page renders with, read from WebGL's renderer string, and its tier
// by name. Software renderers are classed as such. WebKitGTK masks the renderer name ("Apple
// GPU" on any computer): there the adapter is the one the back end finds (`graphics_info`), no
// adapter at all means software rendering, and the benchmark alone decides the tier.

export type Tier = "low" | "medium" | "high" | "ultra";
export const TIERS: Tier[] = ["low", "medium", "high", "ultra"];

export interface Caps {
  /** WebGL 2's maximum multisample count, 0 on WebGL 1. */
  maxSamples: number;
  maxTextureSize: number;
  /** WebGL 2 with float or half-float colour buffers. */
  floatTargets: boolean;
  /** WebGL 2 with the disjoint timer query. */
  timerQuery: boolean;
  /** The maximum texture anisotropy, 0 without the extension. */
  anisotropy: number;
}

/** What a WebGL context tells of its adapter. */
export interface AdapterProbe {
  renderer: string;
  vendor: string;
  caps: Caps;
}

export const NO_CAPS: Caps = {
  maxSamples: 0,
  maxTextureSize: 0,
  floatTargets: false,
  timerQuery: false,
  anisotropy: 0,
};

/** The back end's `graphics_info` answer, as far as the page reads it. */
export interface GpuInfo {
  preference?: string;
  hybrid?: boolean;
  applied?: boolean;
  highPerformance?: string | null;
  adapters?: GpuAdapterRow[];
}

export interface GpuAdapterRow {
  name: string;
  vendor?: string;
  memory?: number;
  software?: boolean;
}

/** An answer of `graphics_info` or `set_gpu_preference`, or null when it is not one. */
export function readGpuInfo(answer: unknown): GpuInfo | null {
  if (!answer || typeof answer !== "object") return null;
  const info = answer as GpuInfo;
  const adapters = Array.isArray(info.adapters)
    ? info.adapters.filter((a) => a && typeof a === "object" && typeof a.name === "string")
    : [];
  return { ...info, adapters };
}

/** What a web view that hides the adapter answers in its place (WebKit's privacy masking). */
export function isMasked(renderer: string): boolean {
  return /^\s*(apple gpu|webkit webgl)\s*$/i.test(renderer);
}

/**
 * The adapter the web view draws with, from the back end's list: on a hybrid computer the fast
 * one when it was applied at start, else the other; otherwise the first. None without a list.
 */
export function adapterInUse(info: GpuInfo | null): GpuAdapterRow | null {
  const adapters = info?.adapters ?? [];
  if (!info?.hybrid) return adapters[0] ?? null;
  const fast = adapters.find((a) => a.name === info.highPerformance) ?? adapters[0] ?? null;
  return info.applied ? fast : (adapters.find((a) => a !== fast) ?? fast);
}

export const MASKED_NAMES = {
  software: "Software renderer",
  unknown: "Unknown graphics processor",
} as const;

export interface CleanName {
  name: string;
  vendor: string;
  /** The ANGLE back end (D3D11, OpenGL, Vulkan, …), when the renderer names one. */
  backEnd: string | null;
}

const VENDORS: [string, RegExp][] = [
  ["NVIDIA", /\b(nvidia|geforce|quadro|rtx|gtx)\b/],
  ["AMD", /\b(amd|radeon|ati)\b/],
  ["Intel", /\b(intel|arc|iris|uhd)\b/],
  ["Apple", /\bapple\b/],
  ["Qualcomm", /\b(qualcomm|adreno)\b/],
  ["ARM", /\bmali\b/],
  ["Microsoft", /\bmicrosoft\b/],
  ["Google", /\b(swiftshader|google)\b/],
];

export function cleanName(renderer: string, vendorText: string): CleanName {
  let vendor = vendorText.trim();
  const google = /^Google Inc\. \((.*)\)$/.exec(vendor);
  if (google) vendor = google[1];
  let name = renderer.trim();
  let backEnd: string | null = null;
  const angle = /^ANGLE \((.*)\)$/.exec(name);
  if (angle) {
    const parts = angle[1].split(",").map((p) => p.trim());
    vendor = parts[0];
    if (parts.length >= 3) {
      backEnd = parts[parts.length - 1];
      name = parts.slice(1, -1).join(", ");
    } else {
      name = parts.slice(1).join(", ") || parts[0];
    }
  }
  name = name
    .replace(/ANGLE Metal Renderer:?/gi, "")
    .replace(/\(\s*0x[0-9a-f]+\s*\)/gi, "")
    .replace(/Direct3D\s?1[12].*$/i, "")
    .replace(/\b[vp]s_\d+_\d+\b/gi, "")
    .replace(/\/PCIe\/SSE2/gi, "")
    .replace(/\((R|TM)\)/gi, "")
    .replace(/^\s*Mesa\b/i, "")
    .replace(/[,\s]OpenGL.*$/i, "")
    .replace(/\s+/g, " ")
    .replace(/ \)/g, ")")
    .trim();
  const lower = name.toLowerCase();
  const known = VENDORS.find(([, pattern]) => pattern.test(lower));
  return { name, vendor: known ? known[0] : vendor || "Unknown", backEnd };
}

export function isSoftware(renderer: string): boolean {
  return /swiftshader|basic render|llvmpipe|softpipe|software adapter|software rasterizer|\bwarp\b/i.test(renderer);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The tier an adapter's cleaned name gives, or null when the name says nothing. */
export function tierByName(cleaned: string): Tier | null {
  const n = cleaned.toLowerCase();
  let m: RegExpExecArray | null;
  if ((m = /geforce rtx\s*(\d{2})(\d{2})\b/.exec(n))) {
    const laptop = /laptop|mobile|max-q|\bm\b/.test(n) ? 1 : 0;
    const score = clamp((+m[1] - 20) / 10, 0, 3) + clamp((+m[2] - 50) / 10, 0, 4) - laptop;
    return score >= 3 ? "ultra" : score >= 1 ? "high" : "medium";
  }
  if (/rtx a\d|rtx \d{4} ada|rtx pro/.test(n)) return /rtx a[23]/.test(n) ? "high" : "ultra";
  if ((m = /gtx\s*(\d{3,4})\b/.exec(n))) {
    const model = +m[1];
    return model >= 1070 && model <= 1099 ? "high" : model >= 1060 ? "medium" : "low";
  }
  if (/\bmx\s*\d{3}\b|geforce\s*\d{3}m?\b/.test(n)) return "low";
  if (/quadro/.test(n)) return "medium";
  if ((m = /radeon rx\s*(\d)(\d)\d\d\b/.exec(n))) {
    const t = +m[1];
    const h = +m[2];
    return t >= 6 && h >= 8 ? "ultra" : t >= 6 && h >= 6 ? "high" : h >= 7 ? "high" : "medium";
  }
  if (/radeon rx\s*(vega|5[6-9]0)\b/.test(n)) return "medium";
  if (/radeon/.test(n)) {
    if (/\b80[56]0s\b/.test(n)) return "ultra";
    if (/\b8[89]0m\b/.test(n)) return "high";
    if (/\b(780|760|740|680|660)m\b/.test(n)) return "medium";
    if (/radeon pro/.test(n)) return "high";
    return "low";
  }
  if ((m = /\barc\s*([ab])(\d)(\d)0m?\b/.exec(n))) {
    const series = +m[2];
    if (series === 7 || series === 5) return "high";
    if (series === 3 || series === 4) return m[1] === "b" && series === 3 && +m[3] >= 5 ? "high" : "medium";
    return "medium";
  }
  if (/\barc\b|iris xe|iris plus/.test(n)) return "medium";
  if (/\bintel\b|\buhd\b|\biris\b/.test(n)) return "low";
  if ((m = /apple m\d/.exec(n))) return /\b(max|ultra)\b/.test(n) ? "ultra" : /\bpro\b/.test(n) ? "high" : "medium";
  if (/adreno x1|snapdragon x/.test(n)) return "medium";
  if (/adreno|mali|powervr/.test(n)) return "low";
  return null;
}

/** Whether an Intel adapter's name is one whose multisampling is cheap enough to keep. */
export function isFastIntel(cleaned: string): boolean {
  return /\barc\s*(a[3-7]\d0|b5\d0)m?\b/i.test(cleaned);
}

export interface BenchmarkResult {
  /** Megapixels per second of a 12-tap shader. */
  fill: number;
  /** Cost of 4× multisampled drawing over plain drawing. */
  msaa: number;
  /** Millions of triangles per second. */
  triangles: number;
  ms: number;
  at: number;
}

function fillClass(fill: number): Tier {
  const ratio = fill / 2000;
  return ratio >= 2.5 ? "ultra" : ratio >= 0.75 ? "high" : ratio >= 0.25 ? "medium" : "low";
}

/**
 * The tier used: the name's, moved at most one step by the benchmark when even its generous
 * (or strict) reading disagrees; the benchmark alone when the name gives none.
 */
export function tierUsed(prior: Tier | null, software: boolean, benchmark: BenchmarkResult | null): Tier {
  if (software) return "low";
  if (!benchmark) return prior ?? "medium";
  if (!prior) return fillClass(benchmark.fill);
  const p = TIERS.indexOf(prior);
  const generous = TIERS.indexOf(fillClass(benchmark.fill * 1.25));
  const strict = TIERS.indexOf(fillClass(benchmark.fill / 1.25));
  if (generous < p) return TIERS[Math.max(generous, p - 1)];
  if (strict > p) return TIERS[Math.min(strict, p + 1)];
  return prior;
}

export interface Adapter {
  /** The cleaned renderer name, or for a masked renderer the back end's adapter. */
  name: string;
  vendor: string;
  renderer: string;
  software: boolean;
  tier: Tier;
  prior: Tier | null;
  score: number | null;
  benchmark: BenchmarkResult | null;
  caps: Caps;
  /** The web view hid the renderer's name: `renderer` names no adapter. */
  masked: boolean;
}

/**
 * The adapter record. `info` is the back end's adapter list, for a masked renderer: until it is
 * known (null) the adapter has no name; an empty list means no graphics hardware, so software
 * rendering.
 */
export function describeAdapter(
  probe: AdapterProbe | null,
  benchmark: BenchmarkResult | null,
  info: GpuInfo | null = null,
): Adapter {
  if (!probe) {
    return {
      name: "No 3D graphics",
      vendor: "Unknown",
      renderer: "",
      software: true,
      tier: "low",
      prior: null,
      score: null,
      benchmark: null,
      caps: NO_CAPS,
      masked: false,
    };
  }
  const masked = isMasked(probe.renderer);
  const cleaned = masked ? maskedName(info) : cleanName(probe.renderer, probe.vendor);
  const software = masked
    ? info !== null && !info.adapters?.length
    : probe.renderer.trim() === "" || isSoftware(probe.renderer);
  const prior = masked ? null : tierByName(cleaned.name);
  return {
    name: cleaned.name,
    vendor: cleaned.vendor,
    renderer: probe.renderer,
    software,
    tier: tierUsed(prior, software, benchmark),
    prior,
    score: benchmark ? Math.round(benchmark.fill) : null,
    benchmark,
    caps: probe.caps,
    masked,
  };
}

function maskedName(info: GpuInfo | null): CleanName {
  const used = adapterInUse(info);
  if (!used) return { name: info ? MASKED_NAMES.software : MASKED_NAMES.unknown, vendor: "Unknown", backEnd: null };
  const lower = used.name.toLowerCase();
  const known = VENDORS.find(([, pattern]) => pattern.test(lower));
  return { name: used.name, vendor: used.vendor || (known ? known[0] : "Unknown"), backEnd: null };
}

/** The adapter as system information lists it. */
export function adapterText(adapter: Adapter): string {
  if (adapter.name === "No 3D graphics") return "No 3D graphics (WebGL unavailable)";
  return `${adapter.name} (${adapter.vendor}, ${adapter.tier} tier, ${adapter.software ? "software rendering" : "hardware"})`;
}

/** Reads the renderer, vendor and capabilities of a WebGL context. */
export function probeContext(gl: WebGLRenderingContext | WebGL2RenderingContext): AdapterProbe {
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const renderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
  const vendor = String(gl.getParameter(info ? info.UNMASKED_VENDOR_WEBGL : gl.VENDOR) ?? "");
  const webgl2 = typeof WebGL2RenderingContext !== "undefined" && gl instanceof WebGL2RenderingContext;
  const aniso = gl.getExtension("EXT_texture_filter_anisotropic");
  return {
    renderer,
    vendor,
    caps: {
      maxSamples: webgl2 ? Number(gl.getParameter((gl as WebGL2RenderingContext).MAX_SAMPLES)) : 0,
      maxTextureSize: Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)),
      floatTargets:
        webgl2 && !!(gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float")),
      timerQuery: webgl2 && !!gl.getExtension("EXT_disjoint_timer_query_webgl2"),
      anisotropy: aniso ? Number(gl.getParameter(aniso.MAX_TEXTURE_MAX_ANISOTROPY_EXT)) : 0,
    },
  };
}

/** Asks a throw-away canvas for WebGL 2 (else 1), reads it and releases the context. */
export function probeAdapter(): AdapterProbe | null {
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  const options = { powerPreference: "high-performance", failIfMajorPerformanceCaveat: false } as const;
  const gl = (canvas.getContext("webgl2", options) ?? canvas.getContext("webgl", options)) as
    WebGL2RenderingContext | WebGLRenderingContext | null;
  if (!gl) return null;
  const probe = probeContext(gl);
  gl.getExtension("WEBGL_lose_context")?.loseContext();
  return probe;
}
