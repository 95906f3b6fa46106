// The workbench's state of the open design, with its values at start, and the panel sizes that
// persist in local storage.
import type { DeviceCode, ProjectSummary, ProjectView, SettingsView } from "../api/types";
import type {
  AccountStatus,
  CopilotAuth as AuthStatus,
  ModelChoice as CopilotModel,
  TierList as Tiers,
} from "../api/records";
import type { Recipe } from "../recipe/types";

export interface Panel {
  tab: string;
  open: boolean;
  width: number;
}

export interface PreviewState {
  generation: number | null;
  updating: boolean;
  error: string | null;
  report: unknown;
}

export interface WorkbenchJob {
  kind: string;
  status: string;
}

/** The running chat turn as the page follows it, from its start and its progress events. */
export interface TurnProgress {
  pending: string;
  attachments: string[];
  status: string;
  builds: string[];
  reply: string;
  startedAt: number;
  step: number;
  thinking: string;
  bytes: number;
  writing: number;
}

export interface PageNotice {
  kind: "error" | "ok";
  text: string;
  reveal: boolean;
}

/** The last plain click on a model face: the part it selected, the feature hit, and where. */
export interface ClickedPoint {
  path: string;
  feature: string;
  point: [number, number, number];
  normal: [number, number, number];
  /** The recipe's entry at the path when clicked: the point holds while the part stays as it was. */
  entry: unknown;
}

export interface WorkbenchState {
  projects: ProjectSummary[];
  project: ProjectView | null;
  /** The shown recipe: the committed one with every queued edit and the live edit applied. */
  recipe: Recipe | null;
  selection: string[];
  focus: string | null;
  hover: string | null;
  clicked: ClickedPoint | null;
  tool: string;
  brush: string | null;
  left: Panel;
  right: Panel;
  drawer: boolean;
  preview: PreviewState;
  job: WorkbenchJob | null;
  queued: number;
  turn: TurnProgress | null;
  draft: { turn: string; build: number } | null;
  unread: boolean;
  chatProblem: string | null;
  ask: { text: string; at: number } | null;
  notice: PageNotice | null;
  settings: SettingsView | null;
  auth: AuthStatus | null;
  models: CopilotModel[] | null;
  account: AccountStatus | null;
  tiers: Tiers | null;
  vintrelLogin: { code: DeviceCode | null; running: boolean; error: string };
  /** What the viewport shows, as it reports it. */
  shown: { key: string; draft: boolean; preview: boolean } | null;
  firstRun: boolean;
}

export const IDLE_PREVIEW: PreviewState = { generation: null, updating: false, error: null, report: null };

export const LEFT_DEFAULT: Panel = { tab: "parts", open: true, width: 264 };
export const RIGHT_DEFAULT: Panel = { tab: "inspector", open: true, width: 340 };

export function initialState(panels = { left: LEFT_DEFAULT, right: RIGHT_DEFAULT }): WorkbenchState {
  return {
    projects: [],
    project: null,
    recipe: null,
    selection: [],
    focus: null,
    hover: null,
    clicked: null,
    tool: "select",
    brush: null,
    left: panels.left,
    right: panels.right,
    drawer: false,
    preview: IDLE_PREVIEW,
    job: null,
    queued: 0,
    turn: null,
    draft: null,
    unread: false,
    chatProblem: null,
    ask: null,
    notice: null,
    settings: null,
    auth: null,
    models: null,
    account: null,
    tiers: null,
    vintrelLogin: { code: null, running: false, error: "" },
    shown: null,
    firstRun: false,
  };
}

/** The page's preferences store: reads may fail or find damage, writes may fail. */
export type PreferenceStorage = Pick<Storage, "getItem" | "setItem">;

export const PANELS_KEY = "workbench-panels";

function readPanel(value: unknown, fallback: Panel, min: number, max: number): Panel {
  const v = (value !== null && typeof value === "object" ? value : {}) as { open?: unknown; width?: unknown };
  const width =
    typeof v.width === "number" && Number.isFinite(v.width) ? Math.min(max, Math.max(min, v.width)) : fallback.width;
  // Tabs always start at their defaults; only openness and width persist.
  return { tab: fallback.tab, open: typeof v.open === "boolean" ? v.open : true, width };
}

export function readPanels(storage: PreferenceStorage | null): { left: Panel; right: Panel } {
  let stored: unknown = null;
  try {
    const text = storage?.getItem(PANELS_KEY);
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  if (stored === null || typeof stored !== "object") return { left: LEFT_DEFAULT, right: RIGHT_DEFAULT };
  const s = stored as { left?: unknown; right?: unknown };
  return { left: readPanel(s.left, LEFT_DEFAULT, 220, 420), right: readPanel(s.right, RIGHT_DEFAULT, 280, 560) };
}

export function writePanels(storage: PreferenceStorage | null, left: Panel, right: Panel): void {
  try {
    storage?.setItem(
      PANELS_KEY,
      JSON.stringify({ left: { open: left.open, width: left.width }, right: { open: right.open, width: right.width } }),
    );
  } catch {
    // A preference that cannot be saved is not worth a word to the user.
  }
}
