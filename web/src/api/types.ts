// What the back end sends the page. Its records are made from the back end's key tables
// (records.ts); what stands here is what only the page says: the attachments' preview, the
// events with their payloads, the export's formats and the device code the sign-in shows.
import type { Attachment as AttachmentRecord, ImportProgress, ModelProgress, UpdateInfo } from "./records";

export type {
  AiPresets,
  ExportResult,
  ImportProgress,
  Line as ChatLine,
  ModelProgress,
  PreviewResult,
  ProfileAdded,
  ProjectSummary,
  ProjectView,
  SettingsView,
  SystemInfo,
  UpdateInfo,
} from "./records";

/** One attached file as `attach_files` answers it, with the page's picture preview added. */
export type Attachment = AttachmentRecord & { preview?: string };

/** The formats `export_model` writes, by the words it takes. */
export type ExportFormat = "bambu" | "3mf" | "3mf-standard" | "stl" | "stl-colors" | "obj" | "glb";

export interface DeviceCode {
  userCode: string;
  verificationUri: string;
  verificationUriComplete?: string;
  expiresIn?: number;
  [key: string]: unknown;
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
