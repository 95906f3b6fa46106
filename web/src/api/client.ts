// The page's one object of page commands. Each method takes the page's own records and passes
// the command's camelCase arguments; optional arguments are always sent, as null (or an empty
// list) when not given, so the back end never has to tell a missing key from a null one.
import type { Edit } from "../recipe/types";
import type { ShellBridge } from "./bridge";
import type { AiProvider } from "./records";
import type { BytesCommand, Command, CommandAnswer, CommandArgs } from "./commands";
import { type CommandCall, send } from "./direct";
import { PREVIEW_GONE, ReplacedModelError, SUPERSEDED, errorText } from "./errors";
import { previewGeneration } from "./preview";
import type { Attachment, ProjectView } from "./types";

/** The parts of the open design that commands take: its id, its epoch and its revision. */
export type ProjectRef = Pick<ProjectView, "id" | "epoch" | "revision">;

/** A raw answer as bytes: the shell hands over an ArrayBuffer, a typed array or a list of bytes. */
export function toBytes(value: unknown): ArrayBuffer {
  if (value instanceof ArrayBuffer) return value;
  if (ArrayBuffer.isView(value)) {
    const view = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return view.slice().buffer;
  }
  if (Array.isArray(value)) return Uint8Array.from(value as number[]).buffer;
  throw new Error("The answer was not a byte sequence.");
}

export class CommandClient {
  constructor(private readonly bridge: ShellBridge) {}

  private call<C extends Command>(command: C, ...args: CommandCall<C>): Promise<CommandAnswer<C>> {
    return send(this.bridge, command, ...args);
  }

  private async raw<C extends BytesCommand>(command: C, args: CommandArgs<C>): Promise<ArrayBuffer> {
    return toBytes(await this.bridge.invoke(command, args));
  }

  // ---- designs -------------------------------------------------------------------------------

  projects() {
    return this.call("list_projects");
  }
  open(id: string) {
    return this.call("open_project", { id });
  }
  create() {
    return this.call("create_project");
  }
  remove(id: string) {
    return this.call("delete_project", { id });
  }
  rename(id: string, name: string) {
    return this.call("rename_project", { id, name });
  }
  duplicate(id: string) {
    return this.call("duplicate_project", { id });
  }
  revealProject(id: string) {
    return this.call("reveal_project", { id });
  }
  history(project: ProjectRef, delta: number) {
    return this.call("history", { id: project.id, epoch: project.epoch, delta });
  }
  copyAssets(from: string, to: string, ids: string[]) {
    return this.call("copy_assets", { from, to, ids });
  }
  migrationNotice() {
    return this.call("migration_notice");
  }

  // ---- models as bytes -----------------------------------------------------------------------

  // A large model takes the back end a good part of a second to read and send: a design opened
  // at the start has its model asked for as soon as its revision is known, while the page draws
  // the workbench, and the view's `mesh` call for that revision takes the answer. One is kept.
  private ahead: { key: string; answer: Promise<ArrayBuffer> } | null = null;

  /** Starts reading a stored revision's model document for the `mesh` call that asks for it next. */
  readAhead(id: string, revision: string) {
    if (previewGeneration(revision) !== null) return;
    const answer = this.raw("read_mesh", { id, revision });
    answer.catch(() => {});
    this.ahead = { key: `${id}:${revision}`, answer };
  }

  /** Lets go of a model read ahead that no view will ask for: its design is no longer shown. */
  dropReadAhead() {
    this.ahead = null;
  }

  /**
   * The model document of a revision, or of a preview when the revision text is a preview key.
   * A preview that a newer one overtook rejects with ReplacedModelError.
   */
  async mesh(id: string, revision: string): Promise<ArrayBuffer> {
    const ahead = this.ahead;
    this.ahead = null;
    const generation = previewGeneration(revision);
    if (generation === null && ahead?.key === `${id}:${revision}`) return ahead.answer;
    if (generation === null) return this.raw("read_mesh", { id, revision });
    try {
      return await this.raw("read_preview", { id, generation });
    } catch (error) {
      const text = errorText(error);
      if (text === SUPERSEDED || text === PREVIEW_GONE) throw new ReplacedModelError();
      throw error;
    }
  }
  draft(id: string, turn: string) {
    return this.raw("read_draft", { id, turn });
  }
  thumbnail(id: string) {
    return this.raw("read_thumbnail", { id });
  }
  readPreview(id: string, generation: number) {
    return this.raw("read_preview", { id, generation });
  }
  readAnalysis(id: string, revision: string) {
    return this.raw("read_analysis", { id, revision });
  }
  /** The feature alone as a model document, or null when it builds nothing. */
  async featureGhost(id: string, path: string): Promise<ArrayBuffer | null> {
    const answer = await this.call("feature_ghost", { id, path });
    return answer === null || answer === undefined ? null : toBytes(answer);
  }

  // ---- edits ---------------------------------------------------------------------------------

  previewEdit(project: ProjectRef, edit: Edit, generation: number) {
    return this.call("preview_edit", { id: project.id, epoch: project.epoch, ...edit, generation });
  }
  commitEdit(project: ProjectRef, edit: Edit, label: string, coalesce?: string | null) {
    return this.call("commit_edit", {
      id: project.id,
      epoch: project.epoch,
      ...edit,
      label,
      coalesce: coalesce ?? null,
    });
  }
  local(project: ProjectRef, dimensions: Record<string, unknown>, example?: string | null) {
    return this.call("local_edit", {
      id: project.id,
      epoch: project.epoch,
      dimensions,
      example: example ?? null,
    });
  }
  cancel(id: string) {
    return this.call("cancel_edit", { id });
  }
  placements(id: string) {
    return this.call("placements", { id });
  }

  // ---- chat ----------------------------------------------------------------------------------

  send(project: ProjectRef, prompt: string, attachments: readonly Attachment[], selection?: string[]) {
    const images = attachments.flatMap((a) =>
      a.kind === "image" ? [{ name: a.name, mime: a.mime, data: a.data }] : [],
    );
    // An attached model or outline is named by its asset's id.
    const models = attachments.flatMap((a) => (a.kind === "model" || a.kind === "profile" ? [a.asset] : []));
    return this.call("chat", {
      id: project.id,
      epoch: project.epoch,
      prompt,
      images,
      models,
      selection: selection ?? [],
    });
  }
  /** The attached files; pictures come back with a data-URL `preview` for the composer. */
  async attach(id: string, paths: string[]): Promise<Attachment[]> {
    const list = await this.call("attach_files", { id, paths });
    return list.map((a) => (a.kind === "image" ? { ...a, preview: `data:${a.mime};base64,${a.data}` } : a));
  }

  // ---- imports, outlines, exports ------------------------------------------------------------

  pick(purpose: "import" | "svg" | "open" | "attach") {
    return this.call("pick_files", { purpose });
  }
  addProfile(project: ProjectRef, path: string, height?: number | null, width?: number | null, beside?: unknown) {
    return this.call("add_profile", {
      id: project.id,
      epoch: project.epoch,
      path,
      height: height ?? null,
      width: width ?? null,
      beside: beside ?? null,
    });
  }
  profiles(id: string) {
    return this.call("list_profiles", { id });
  }
  inspectImport(path: string) {
    return this.call("inspect_import", { path });
  }
  forgetImport() {
    return this.call("forget_import");
  }
  importModel(project: ProjectRef, path: string, objects?: number[] | null) {
    return this.call("import_model", {
      id: project.id,
      epoch: project.epoch,
      path,
      objects: objects ?? null,
    });
  }
  /** Always the design's own revision, also while a preview is shown. */
  export(project: ProjectRef, format: string, launch: boolean, projectSettings?: unknown, slots?: unknown) {
    return this.call("export_model", {
      id: project.id,
      // A design without a revision has nothing to export; the back end answers so.
      revision: project.revision as string,
      format,
      launch,
      project: projectSettings ?? null,
      slots: slots ?? null,
    });
  }
  reveal() {
    return this.call("show_export");
  }

  // ---- analysis ------------------------------------------------------------------------------

  analyze(id: string, revision: string, settings?: unknown) {
    return this.call("analyze_model", { id, revision, settings: settings ?? null });
  }
  orient(id: string, revision: string, object?: number | null, settings?: unknown) {
    return this.call("orient_model", { id, revision, object: object ?? null, settings: settings ?? null });
  }
  modelFacts(id: string, revision: string, layerHeight?: number | null, firstLayerHeight?: number | null) {
    return this.call("model_facts", {
      id,
      revision,
      layerHeight: layerHeight ?? null,
      firstLayerHeight: firstLayerHeight ?? null,
    });
  }

  // ---- application, settings, updates --------------------------------------------------------

  settings() {
    return this.call("get_settings");
  }
  systemInfo() {
    return this.call("system_info");
  }
  showDataFolder() {
    return this.call("show_data_folder");
  }
  checkForUpdate() {
    return this.call("check_for_update");
  }
  pendingUpdate() {
    return this.call("pending_update");
  }
  installUpdate() {
    return this.call("install_update");
  }
  setCheckForUpdates(on: boolean) {
    return this.call("set_check_for_updates", { on });
  }
  choose(kind: string) {
    return this.call("choose_tool", { kind });
  }

  // ---- Copilot -------------------------------------------------------------------------------

  auth() {
    return this.call("auth_status");
  }
  signIn() {
    return this.call("sign_in");
  }
  cancelSignIn() {
    return this.call("cancel_sign_in");
  }
  signOut() {
    return this.call("sign_out");
  }
  models(refresh?: boolean) {
    return this.call("list_models", { refresh: refresh ?? false });
  }
  setModel(model: string | null, effort: string | null) {
    return this.call("set_model", { model, effort });
  }

  // ---- links ---------------------------------------------------------------------------------

  openDevicePage(url: string) {
    return this.call("open_device_page", { url });
  }
  openLink(kind: string) {
    return this.call("open_link", { kind });
  }
  openUrl(url: string) {
    return this.call("open_url", { url });
  }

  // ---- Vintrel -------------------------------------------------------------------------------

  account() {
    return this.call("vintrel_status");
  }
  vintrelSignIn() {
    return this.call("vintrel_sign_in");
  }
  vintrelCancelSignIn() {
    return this.call("vintrel_cancel_sign_in");
  }
  vintrelSignOut() {
    return this.call("vintrel_sign_out");
  }
  tiers() {
    return this.call("vintrel_tiers");
  }
  openVintrel(page: string) {
    return this.call("open_vintrel", { page });
  }

  // ---- AI providers --------------------------------------------------------------------------

  aiPresets() {
    return this.call("ai_presets");
  }
  setProvider(provider: AiProvider) {
    return this.call("set_provider", { provider });
  }
  setTier(tier: string) {
    return this.call("set_tier", { tier });
  }
  /** `apiKey` null keeps the stored key. */
  saveByok(connection: unknown, apiKey: string | null, activate: boolean) {
    return this.call("save_byok", { connection, apiKey: apiKey ?? null, activate });
  }
  removeByok(name: string) {
    return this.call("remove_byok", { name });
  }
  /** `apiKey` null tests with the stored key. */
  testByok(connection: unknown, apiKey: string | null) {
    return this.call("test_byok", { connection, apiKey: apiKey ?? null });
  }
  detectLocalModels() {
    return this.call("detect_local_models");
  }

  // ---- Bambu Studio --------------------------------------------------------------------------

  setAms(ams: unknown) {
    return this.call("set_ams", { ams });
  }
  bambuInstall() {
    return this.call("bambu_install");
  }
  bambuPrinter(name: string) {
    return this.call("bambu_printer", { name });
  }
  bambuColors(lang?: string | null) {
    // The back end requires the language: without one the page's null is refused in its words.
    return this.call("bambu_colors", { lang: lang ?? null });
  }
  mixOptions(colors: string[], spools?: { color: string; material: string }[]) {
    return this.call("mix_options", { colors, spools: spools ?? [] });
  }
}
