// Made from src/records/include/records/keys.def by web/scripts/boundary.ts (npm run boundary); edit the list, not this file.
import type { Recipe } from "../recipe/types";

// The value sets, by their words.
export type GpuPreference = "highPerformance" | "system";
export type Appearance = "light" | "dark" | "system";
export type LocalServer = "ollama" | "lm-studio" | "foundry-local" | "llama-cpp" | "custom";
export type RevisionSource = "chat" | "editor" | "dimensions" | "import" | "sample";
export type FillRule = "evenodd" | "nonzero";
export type ProfileKind = "profile";
export type ProviderKind = "vintrel" | "copilot" | "byok" | "local";
export type ProgressKind =
  "status" | "step" | "thinking" | "bytes" | "writing" | "build" | "draft" | "message" | "restart" | "delta";
export type AttachmentKind = "image" | "model" | "profile";
export type FilamentChoiceKind = "spool" | "mix";
export type FailureReason =
  | "network"
  | "rate-limit"
  | "quota"
  | "sign-in"
  | "not-allowed"
  | "too-long"
  | "model"
  | "slow"
  | "build"
  | "credits"
  | "suspended"
  | "update"
  | "other";
export type MixAccuracy = "measured" | "interpolated" | "estimated";

// The records, key by key, as their writers write them.
export interface Tray {
  color: string;
  material?: string;
  name?: string;
}

export interface Ams {
  units: (Tray | null)[][];
  external: Tray | null;
}

export interface SpoolRequest {
  color: string;
  material: string;
}

export interface ByokConnection {
  name: string;
  preset?: string;
  type: string;
  baseUrl: string;
  wireApi?: string;
  model: string;
  modelId?: string;
  azureApiVersion?: string;
  effort?: string;
  vision?: boolean;
  maxPromptTokens?: number;
  maxOutputTokens?: number;
}

export interface LocalConnection {
  server: LocalServer;
  baseUrl: string;
  model: string;
  wireApi?: string;
  vision?: boolean;
  maxPromptTokens?: number;
  maxOutputTokens?: number;
}

export interface VintrelProvider {
  tier: string;
}

export interface CopilotProvider {
  model?: string;
  effort?: string;
}

export interface Settings {
  bambu: string | null;
  model: string | null;
  effort: string | null;
  ai: AiProvider;
  tier: string;
  byok: ByokConnection[];
  local: LocalConnection | null;
  ams: Ams;
  gpu: GpuPreference;
  appearance: Appearance;
  checkForUpdates: boolean;
}

export interface ByokRow extends ByokConnection {
  hasKey: boolean;
}

export interface SettingsView {
  engine: string;
  bambu: string | null;
  model: string | null;
  effort: string | null;
  ai: AiProvider;
  tier: string;
  byok: ByokRow[];
  local: LocalConnection | null;
  ams: Ams;
  appearance: Appearance;
  checkForUpdates: boolean;
}

export interface Failure {
  reason: FailureReason;
  detail?: string;
  retryAfter?: number;
  url?: string;
}

export interface TurnCost {
  chargedMicros: number;
  balanceMicros: number;
}

export interface Line {
  role: string;
  text: string;
  attachments?: string[];
  failure?: Failure;
  cost?: TurnCost;
}

export interface RevisionInfo {
  label: string;
  source: RevisionSource;
  time: number;
}

export interface Project {
  id: string;
  sessionId: string;
  name: string;
  revisions: string[];
  cursor: number;
  epoch: number;
  messages: Line[];
  history: RevisionInfo[];
}

export interface Profile {
  contours: [number, number][][];
  fill: FillRule;
}

export interface ProfileAsset {
  id: string;
  kind: ProfileKind;
  name: string;
  size: [number, number];
  contours: number;
  points: number;
  fill: FillRule;
  notes?: string[];
  hash?: string;
}

export interface ColorUse {
  filament: string;
  volume: number;
}

export interface Report {
  engine: string;
  warnings: string[];
  error?: string;
  features?: unknown[];
  bounds?: unknown;
  size?: [number, number, number];
  volume?: number;
  area?: number;
  bodies?: number;
  triangles?: number;
  colors?: ColorUse[];
}

export interface Filament {
  id: string;
  name: string;
  color: string;
  material?: string;
}

export interface Asset {
  id: string;
  name: string;
  size: [number, number, number];
  triangles: number;
  notes: string[];
  part?: string;
  object?: string;
  negative?: boolean;
  colors?: Filament[];
  parts?: string[];
  hash?: string;
}

export interface Checked {
  checked: number | null;
}

export interface ProjectView {
  id: string;
  name: string;
  revision: string | null;
  revisionNumber: number;
  revisionCount: number;
  epoch: number;
  recipe: Recipe;
  palette: Filament[];
  report: Report | null;
  canUndo: boolean;
  canRedo: boolean;
  messages: Line[];
  history: RevisionInfo[];
}

export interface ProjectSummary {
  id: string;
  name: string;
  updated: number;
}

export interface PreviewResult {
  generation: number;
  recipe: Recipe;
  report: Report;
}

export interface ProfileAdded {
  view: ProjectView;
  feature: string;
  asset: unknown;
  notes: string[];
}

export interface AccountStatus {
  signedIn: boolean;
  email: string | null;
  name: string | null;
  balanceMicros: number | null;
  status: string | null;
  error: string | null;
  configured: boolean;
}

export interface ByokPreset {
  id: string;
  label: string;
  type: string;
  baseUrl: string;
  wireApi: string | null;
  azureApiVersion: string | null;
  model: string;
  help: string;
}

export interface LocalPreset {
  server: LocalServer;
  label: string;
  baseUrl: string;
}

export interface AiPresets {
  byok: ByokPreset[];
  local: LocalPreset[];
}

export interface TierView {
  id: string;
  name: string;
  description: string;
  minStartMicros: number;
  vision: boolean;
}

export interface TierList {
  default: string;
  tiers: TierView[];
}

export interface TurnUsage {
  projectId: string;
  chargedMicros: number;
  balanceMicros: number;
}

export interface ModelProgress {
  projectId: string;
  turnId: string;
  kind: ProgressKind;
  text: string;
}

export interface ImportProgress {
  projectId: string;
  done: number;
  total: number;
  text: string;
}

export interface Orientation {
  rotate: [number, number, number];
  down: [number, number, number];
  overhangArea: number;
  bedContactArea: number;
  height: number;
  score: number;
}

export interface ObjectFacts {
  name: string;
  size: [number, number, number];
}

export interface ColorFacts {
  id: string;
  layers: number;
  used: boolean;
}

export interface ModelFacts {
  objects: ObjectFacts[];
  colors: ColorFacts[];
  layers: number;
}

export interface ImportObjectSummary {
  name: string;
  parts: number;
  negative: number;
  colors: number[];
  size: [number, number, number];
  triangles: number;
  plate: number | null;
}

export interface Inspection {
  name: string;
  format: string;
  madeBy: string | null;
  palette: Filament[];
  objects: ImportObjectSummary[];
  plates: number[];
  notes: string[];
  size: [number, number, number];
  triangles: number;
  unitNotes?: number[];
  smallNotes?: number[];
}

export interface SystemInfo {
  windows: string;
  webview2: string;
  version: string;
}

export interface GpuAdapterRow {
  name: string;
  vendor: string;
  memory: number;
  software: boolean;
}

export interface GpuState {
  adapters: GpuAdapterRow[];
  highPerformance: string | null;
  hybrid: boolean;
  preference: GpuPreference;
  applied: boolean;
}

export interface PrinterSummary {
  name: string;
  model: string;
  nozzle: number;
  extruders: number;
  volume: [number, number, number];
  defaultProcess: string | null;
  defaultFilaments: string[];
}

export interface BambuStatus {
  installed: boolean;
  path: string | null;
  version: string | null;
  projects: boolean;
  mixing: boolean;
  printers: PrinterSummary[];
  problem: string | null;
}

export interface ImageAttachment {
  name: string;
  mime: string;
  data: string;
}

export interface AttachedPart {
  asset: string;
  name: string | null;
  object: string | null;
  negative: boolean;
  color: string | null;
  size: [number, number, number];
  triangles: number;
}

export interface ModelAttachment {
  name: string;
  asset: string;
  size: [number, number, number];
  triangles: number;
  notes: string[];
  preview: string;
  parts?: AttachedPart[];
}

export interface ProfileAttachment {
  name: string;
  asset: string;
  size: [number, number];
  contours: number;
  points: number;
  notes: string[];
  preview: string;
}

export interface ExportResult {
  path: string;
  files: string[];
  warning: string | null;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

export interface Beside {
  min: [number, number, number];
  max: [number, number, number];
  bed: [number, number];
}

export interface ProjectRequest {
  printer: string;
  process: string;
  filaments: FilamentChoice[];
  title?: string;
}

export interface SpoolChoice {
  preset: string;
}

export interface MixChoice {
  components: (number | string)[];
  ratios: number[];
}

export interface SectionArgs {
  axis: string;
  offset: number;
}

export interface RenderArgs {
  view?: string;
  azimuth?: number;
  elevation?: number;
  feature?: string;
  section?: SectionArgs;
  xray: boolean;
  saved: boolean;
}

export interface BuildArgs {
  recipe?: Recipe;
  changes?: unknown;
  note?: string;
}

export interface FeatureExtent {
  id: string;
  min: number[];
  max: number[];
  copies: number;
}

export interface ProfileView {
  id: string;
  name: string;
  size: [number, number];
  contours: number;
  points: number;
  fill: FillRule;
  notes?: string[];
}

export interface FilamentUse {
  filament: string;
  volume: number;
  grams: number;
  meters: number;
  purgeGrams: number;
}

export interface PrintSummary {
  volume: number;
  overhangArea: number;
  thinWallArea: number;
  minThickness: number | null;
  bodies: number;
  floatingBodies: number;
  bedContactArea: number;
  height: number;
  layers: number;
  filaments: FilamentUse[];
  colorChanges: number;
  colorChangeLayers: number;
  purgeGrams: number;
  printTime: number;
}

export interface ObjectPrintSummary extends PrintSummary {
  name: string;
}

export interface PrintCheck {
  objects: ObjectPrintSummary[];
  total: PrintSummary;
  warnings: string[];
}

export interface NamedColor {
  name: string;
  color: string;
}

export interface ProcessProfile {
  name: string;
  layerHeight: number | null;
}

export interface FilamentProfile {
  name: string;
  material: string | null;
  vendor: string | null;
  density: number | null;
  colors: NamedColor[];
}

export interface KitColor {
  key: string;
  color: string;
}

export interface FilamentKit {
  name: string;
  preset: string;
  colors: KitColor[];
}

export interface PrinterProfiles {
  name: string;
  processes: ProcessProfile[];
  defaultProcess: string | null;
  filaments: FilamentProfile[];
  defaultFilament: string | null;
  kit: FilamentKit | null;
}

export interface ColorGroup {
  name: string;
  material: string;
  colors: NamedColor[];
}

export interface MixComponent {
  key: string;
  color: string;
  spool: number | null;
}

export interface MixOption {
  components: MixComponent[];
  ratios: number[];
  predicted: string;
  deltaE: number;
  accuracy: MixAccuracy;
}

export interface ColorMixOptions {
  color: string;
  kit: MixOption | null;
  spools: MixOption | null;
}

export interface CopilotAuth {
  signedIn: boolean;
  login: string | null;
  host: string | null;
  error: string | null;
  timedOut: boolean;
}

export interface ModelChoice {
  id: string;
  name: string;
  vendor: string | null;
  category: string | null;
  multiplier: number | null;
  price: string | null;
  vision: boolean | null;
  efforts: string[];
  defaultEffort: string | null;
}

export interface DetectedServer {
  server: LocalServer;
  label: string;
  baseUrl: string;
  models: string[];
}

export interface Placement {
  feature: number;
  object: number;
  op: string;
  copies: number;
  instances: number[][];
  bounds: [number, number, number][] | null;
}

// The values tagged by `kind`.
export type AiProvider =
  | ({ kind: "vintrel" } & VintrelProvider)
  | ({ kind: "copilot" } & CopilotProvider)
  | ({ kind: "byok" } & ByokConnection)
  | ({ kind: "local" } & LocalConnection);

export type Attachment =
  | ({ kind: "image" } & ImageAttachment)
  | ({ kind: "model" } & ModelAttachment)
  | ({ kind: "profile" } & ProfileAttachment);

export type FilamentChoice = ({ kind: "spool" } & SpoolChoice) | ({ kind: "mix" } & MixChoice);
