// Made from src/app/commands.def by web/scripts/boundary.ts (npm run boundary); edit the list, not this file.
import type {
  AccountStatus,
  AiPresets,
  Attachment,
  BambuStatus,
  ColorGroup,
  ColorMixOptions,
  CopilotAuth,
  DetectedServer,
  ExportResult,
  GpuState,
  Inspection,
  ModelChoice,
  ModelFacts,
  Orientation,
  Placement,
  PreviewResult,
  PrintCheck,
  PrinterProfiles,
  ProfileAdded,
  ProfileView,
  ProjectSummary,
  ProjectView,
  SettingsView,
  SystemInfo,
  TierList,
  UpdateInfo,
} from "./records";

/** Each command of the back end: where it runs, its arguments and what a success answers. */
export interface Commands {
  list_projects: { runs: "task"; args: Record<string, never>; answer: ProjectSummary[] };
  open_project: { runs: "task"; args: { id: string }; answer: ProjectView };
  create_project: { runs: "task"; args: Record<string, never>; answer: ProjectView };
  delete_project: { runs: "task"; args: { id: string }; answer: ProjectSummary[] };
  rename_project: { runs: "task"; args: { id: string; name: string }; answer: ProjectView };
  duplicate_project: { runs: "task"; args: { id: string }; answer: ProjectSummary };
  reveal_project: { runs: "task"; args: { id: string }; answer: null };
  history: { runs: "task"; args: { id: string; epoch: number; delta: number }; answer: ProjectView };
  copy_assets: { runs: "task"; args: { from: string; to: string; ids: string[] }; answer: string[] };
  read_thumbnail: { runs: "task"; args: { id: string }; answer: ArrayBuffer };
  read_mesh: { runs: "task"; args: { id: string; revision: string }; answer: ArrayBuffer };
  read_draft: { runs: "inline"; args: { id: string; turn: string }; answer: ArrayBuffer };
  preview_edit: {
    runs: "task";
    args: { id: string; epoch: number; changes?: unknown | null; recipe?: unknown | null; generation: number };
    answer: PreviewResult;
  };
  commit_edit: {
    runs: "task";
    args: {
      id: string;
      epoch: number;
      changes?: unknown | null;
      recipe?: unknown | null;
      label: string;
      coalesce?: string | null;
    };
    answer: ProjectView;
  };
  local_edit: {
    runs: "task";
    args: { id: string; epoch: number; dimensions: Record<string, unknown>; example?: string | null };
    answer: ProjectView;
  };
  cancel_edit: { runs: "inline"; args: { id: string }; answer: null };
  read_preview: { runs: "inline"; args: { id: string; generation: number }; answer: ArrayBuffer };
  feature_ghost: { runs: "task"; args: { id: string; path: string }; answer: ArrayBuffer | null };
  placements: { runs: "task"; args: { id: string }; answer: Record<string, Placement> };
  save_photo: { runs: "task"; args: Uint8Array; answer: string | null };
  set_photo_thumbnail: { runs: "task"; args: Uint8Array; answer: ProjectSummary };
  clear_photo_thumbnail: { runs: "task"; args: { id: string; revision: string }; answer: ProjectSummary };
  pick_files: { runs: "task"; args: { purpose: string }; answer: string[] };
  inspect_import: { runs: "task"; args: { path: string }; answer: Inspection };
  forget_import: { runs: "inline"; args: Record<string, never>; answer: null };
  import_model: {
    runs: "task";
    args: { id: string; epoch: number; path: string; objects?: unknown | null };
    answer: ProjectView;
  };
  attach_files: { runs: "task"; args: { id: string; paths: string[] }; answer: Attachment[] };
  add_profile: {
    runs: "task";
    args: {
      id: string;
      epoch: number;
      path: string;
      height?: number | null;
      width?: number | null;
      beside?: unknown | null;
    };
    answer: ProfileAdded;
  };
  list_profiles: { runs: "task"; args: { id: string }; answer: ProfileView[] };
  export_model: {
    runs: "task";
    args: {
      id: string;
      revision: string;
      format: unknown;
      launch: unknown;
      project?: unknown | null;
      slots?: unknown | null;
    };
    answer: ExportResult | null;
  };
  show_export: { runs: "task"; args: Record<string, never>; answer: null };
  analyze_model: {
    runs: "task";
    args: { id: string; revision: string; settings?: unknown | null };
    answer: PrintCheck;
  };
  read_analysis: { runs: "inline"; args: { id: string; revision: string }; answer: ArrayBuffer };
  orient_model: {
    runs: "task";
    args: { id: string; revision: string; object?: unknown | null; settings?: unknown | null };
    answer: Orientation[];
  };
  model_facts: {
    runs: "task";
    args: { id: string; revision: string; layerHeight?: number | null; firstLayerHeight?: number | null };
    answer: ModelFacts;
  };
  bambu_install: { runs: "task"; args: Record<string, never>; answer: BambuStatus };
  bambu_printer: { runs: "task"; args: { name: string }; answer: PrinterProfiles };
  bambu_colors: { runs: "task"; args: { lang?: string | null }; answer: ColorGroup[] };
  mix_options: { runs: "task"; args: { colors: string[]; spools?: unknown[] | null }; answer: ColorMixOptions[] };
  set_ams: { runs: "task"; args: { ams: unknown }; answer: SettingsView };
  choose_tool: { runs: "task"; args: { kind: string }; answer: SettingsView };
  chat: {
    runs: "task";
    args: {
      id: string;
      epoch: number;
      prompt: string;
      images: unknown[];
      models: string[];
      selection?: string[] | null;
    };
    answer: ProjectView;
  };
  sign_in: { runs: "task"; args: Record<string, never>; answer: CopilotAuth };
  sign_out: { runs: "task"; args: Record<string, never>; answer: CopilotAuth };
  cancel_sign_in: { runs: "inline"; args: Record<string, never>; answer: null };
  auth_status: { runs: "task"; args: Record<string, never>; answer: CopilotAuth };
  list_models: { runs: "task"; args: { refresh: boolean }; answer: ModelChoice[] };
  set_model: { runs: "task"; args: { model?: string | null; effort?: string | null }; answer: SettingsView };
  set_provider: { runs: "task"; args: { provider: unknown }; answer: SettingsView };
  set_tier: { runs: "task"; args: { tier: string }; answer: SettingsView };
  save_byok: {
    runs: "task";
    args: { connection: unknown; apiKey?: string | null; activate: boolean };
    answer: SettingsView;
  };
  test_byok: { runs: "task"; args: { connection: unknown; apiKey?: string | null }; answer: string };
  remove_byok: { runs: "task"; args: { name: string }; answer: SettingsView };
  ai_presets: { runs: "inline"; args: Record<string, never>; answer: AiPresets };
  detect_local_models: { runs: "task"; args: Record<string, never>; answer: DetectedServer[] };
  vintrel_status: { runs: "task"; args: Record<string, never>; answer: AccountStatus };
  vintrel_sign_in: { runs: "task"; args: Record<string, never>; answer: AccountStatus };
  vintrel_sign_out: { runs: "task"; args: Record<string, never>; answer: AccountStatus };
  vintrel_cancel_sign_in: { runs: "inline"; args: Record<string, never>; answer: null };
  vintrel_tiers: { runs: "task"; args: Record<string, never>; answer: TierList };
  open_vintrel: { runs: "task"; args: { page: string }; answer: null };
  open_device_page: { runs: "inline"; args: { url: string }; answer: null };
  get_settings: { runs: "inline"; args: Record<string, never>; answer: SettingsView };
  set_appearance: { runs: "task"; args: { appearance: unknown }; answer: null };
  set_gpu_preference: { runs: "task"; args: { preference: unknown }; answer: GpuState };
  graphics_info: { runs: "inline"; args: Record<string, never>; answer: GpuState };
  system_info: { runs: "task"; args: Record<string, never>; answer: SystemInfo };
  show_data_folder: { runs: "inline"; args: Record<string, never>; answer: null };
  migration_notice: { runs: "inline"; args: Record<string, never>; answer: string | null };
  open_link: { runs: "inline"; args: { kind: string }; answer: null };
  open_url: { runs: "inline"; args: { url: string }; answer: null };
  check_for_update: { runs: "task"; args: Record<string, never>; answer: UpdateInfo | null };
  pending_update: { runs: "inline"; args: Record<string, never>; answer: UpdateInfo | null };
  install_update: { runs: "task"; args: Record<string, never>; answer: null };
  set_check_for_updates: { runs: "task"; args: { on: boolean }; answer: SettingsView };
}

export type Command = keyof Commands;
export type CommandArgs<C extends Command> = Commands[C]["args"];
export type CommandAnswer<C extends Command> = Commands[C]["answer"];
/** The commands that answer the raw bytes of a document. */
export type BytesCommand = { [C in Command]: Commands[C]["answer"] extends ArrayBuffer ? C : never }[Command];
/** The commands whose arguments are the raw body and its headers. */
export type BodyCommand = { [C in Command]: Commands[C]["args"] extends Uint8Array ? C : never }[Command];
