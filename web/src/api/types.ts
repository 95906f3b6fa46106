// Records the back end sends the page, as far as the page reads them. Records owned by later
// screens stay open (`unknown` fields) until those screens read them.
import type { Recipe } from "../recipe/types";

export interface ProjectSummary {
  id: string;
  name: string;
  /** Seconds since 1970. */
  updated: number;
}

export interface ChatLine {
  role: string;
  text: string;
  failure?: unknown;
}

export interface ProjectView {
  id: string;
  name: string;
  revision: string | null;
  revisionNumber: number;
  revisionCount: number;
  epoch: number;
  recipe: Recipe;
  palette: unknown;
  report: unknown;
  canUndo: boolean;
  canRedo: boolean;
  messages: ChatLine[];
  history: unknown;
}

export interface PreviewResult {
  generation: number;
  recipe: Recipe;
  report: unknown;
}

/** A settings answer; the page reads the keys it needs where it needs them. */
export interface SettingsView {
  ai?: { kind: string; [key: string]: unknown };
  appearance?: string;
  checkForUpdates?: boolean;
  [key: string]: unknown;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

export interface ModelProgress {
  projectId: string;
  turnId: string;
  kind: string;
  text: string;
}

export interface ImportProgress {
  projectId?: string;
  done: number;
  total: number;
  text: string;
}

export interface DeviceCode {
  userCode: string;
  verificationUri: string;
  verificationUriComplete?: string;
  expiresIn?: number;
  [key: string]: unknown;
}

/** One attached file as `attach_files` answers it, with the page's picture preview added. */
export type Attachment =
  | { kind: "image"; name: string; mime: string; data: string; preview?: string }
  | { kind: "model"; name: string; asset: unknown; [key: string]: unknown }
  | { kind: "profile"; name: string; asset: unknown; [key: string]: unknown };

/** `add_profile`'s answer: the design with the new outline feature, and what reading it noted. */
export interface AddedProfile {
  view: ProjectView;
  feature: string;
  asset: unknown;
  notes: string[];
}

/** `export_model`'s answer: where the export was written. */
export interface ExportResult {
  path: string;
  files: string[];
  warning: string | null;
}

export interface SystemInfo {
  windows?: string;
  webview2?: string;
  version?: string;
}

/** The connections that `ai_presets` offers, by kind. */
export interface AiPresets {
  byok: unknown[];
  local: unknown[];
}

/** The events of the back end that the page listens to, with their payloads. */
export interface PageEvents {
  "model-progress": ModelProgress;
  "import-progress": ImportProgress;
  "export-saving": string;
  "login-code": unknown;
  "vintrel-code": DeviceCode;
  "vintrel-turn": { balanceMicros?: number | null; [key: string]: unknown };
  "update-available": UpdateInfo;
  "update-progress": { downloaded: number; total: number | null };
}
