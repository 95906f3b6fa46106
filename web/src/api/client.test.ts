import { describe, expect, it } from "vitest";
import { FakeShell } from "../testing/fake-shell";
import { CommandClient, type ProjectRef } from "./client";
import { savePhoto, setPhotoThumbnail, clearPhotoThumbnail, setAppearance, setGpuPreference } from "./direct";
import { ReplacedModelError, errorText } from "./errors";
import type { Attachment } from "./types";

const project: ProjectRef = { id: "p1", epoch: 7, revision: "r3" };
const recipe = { version: 3, title: "Box", features: [] };

interface Row {
  name: string;
  call: (c: CommandClient) => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
}

// One row per method: what the page calls, and exactly what goes to the shell.
const rows: Row[] = [
  { name: "projects", call: (c) => c.projects(), command: "list_projects", args: {} },
  { name: "open", call: (c) => c.open("p1"), command: "open_project", args: { id: "p1" } },
  { name: "create", call: (c) => c.create(), command: "create_project", args: {} },
  { name: "remove", call: (c) => c.remove("p1"), command: "delete_project", args: { id: "p1" } },
  { name: "rename", call: (c) => c.rename("p1", "Lid"), command: "rename_project", args: { id: "p1", name: "Lid" } },
  { name: "duplicate", call: (c) => c.duplicate("p1"), command: "duplicate_project", args: { id: "p1" } },
  { name: "revealProject", call: (c) => c.revealProject("p1"), command: "reveal_project", args: { id: "p1" } },
  { name: "mesh (stored)", call: (c) => c.mesh("p1", "r3"), command: "read_mesh", args: { id: "p1", revision: "r3" } },
  {
    name: "readAhead then mesh of that revision",
    call: (c) => (c.readAhead("p1", "r3"), c.mesh("p1", "r3")),
    command: "read_mesh",
    args: { id: "p1", revision: "r3" },
  },
  {
    name: "dropReadAhead with nothing read ahead, then mesh",
    call: (c) => (c.dropReadAhead(), c.mesh("p1", "r3")),
    command: "read_mesh",
    args: { id: "p1", revision: "r3" },
  },
  {
    name: "mesh (preview)",
    call: (c) => c.mesh("p1", "preview:12"),
    command: "read_preview",
    args: { id: "p1", generation: 12 },
  },
  {
    name: "mesh (preview:x is a revision)",
    call: (c) => c.mesh("p1", "preview:x"),
    command: "read_mesh",
    args: { id: "p1", revision: "preview:x" },
  },
  {
    name: "mesh (preview: is a revision)",
    call: (c) => c.mesh("p1", "preview:"),
    command: "read_mesh",
    args: { id: "p1", revision: "preview:" },
  },
  { name: "draft", call: (c) => c.draft("p1", "t9"), command: "read_draft", args: { id: "p1", turn: "t9" } },
  { name: "thumbnail", call: (c) => c.thumbnail("p1"), command: "read_thumbnail", args: { id: "p1" } },
  {
    name: "previewEdit (changes)",
    call: (c) => c.previewEdit(project, { changes: { title: "Lid" } }, 4),
    command: "preview_edit",
    args: { id: "p1", epoch: 7, changes: { title: "Lid" }, generation: 4 },
  },
  {
    name: "previewEdit (recipe)",
    call: (c) => c.previewEdit(project, { recipe }, 5),
    command: "preview_edit",
    args: { id: "p1", epoch: 7, recipe, generation: 5 },
  },
  {
    name: "readPreview",
    call: (c) => c.readPreview("p1", 4),
    command: "read_preview",
    args: { id: "p1", generation: 4 },
  },
  {
    name: "commitEdit (no coalesce key)",
    call: (c) => c.commitEdit(project, { changes: { title: "Lid" } }, 'Rename the model to "Lid"'),
    command: "commit_edit",
    args: { id: "p1", epoch: 7, changes: { title: "Lid" }, label: 'Rename the model to "Lid"', coalesce: null },
  },
  {
    name: "commitEdit (coalesce key)",
    call: (c) => c.commitEdit(project, { recipe }, "Resize", "field:box:shape.size"),
    command: "commit_edit",
    args: { id: "p1", epoch: 7, recipe, label: "Resize", coalesce: "field:box:shape.size" },
  },
  {
    name: "send (no selection)",
    call: (c) => c.send(project, "make it taller", []),
    command: "chat",
    args: { id: "p1", epoch: 7, prompt: "make it taller", images: [], models: [], selection: [] },
  },
  {
    name: "send (selection)",
    call: (c) => c.send(project, "round it", [], ["lid/knob"]),
    command: "chat",
    args: { id: "p1", epoch: 7, prompt: "round it", images: [], models: [], selection: ["lid/knob"] },
  },
  { name: "pick", call: (c) => c.pick("svg"), command: "pick_files", args: { purpose: "svg" } },
  {
    name: "addProfile (nothing optional)",
    call: (c) => c.addProfile(project, "/d/logo.svg"),
    command: "add_profile",
    args: { id: "p1", epoch: 7, path: "/d/logo.svg", height: null, width: null, beside: null },
  },
  {
    name: "addProfile (all given)",
    call: (c) => c.addProfile(project, "/d/logo.svg", 2, 40, { min: [0, 0, 0], max: [1, 1, 1], bed: [256, 256] }),
    command: "add_profile",
    args: {
      id: "p1",
      epoch: 7,
      path: "/d/logo.svg",
      height: 2,
      width: 40,
      beside: { min: [0, 0, 0], max: [1, 1, 1], bed: [256, 256] },
    },
  },
  { name: "profiles", call: (c) => c.profiles("p1"), command: "list_profiles", args: { id: "p1" } },
  {
    name: "inspectImport",
    call: (c) => c.inspectImport("/m/a.3mf"),
    command: "inspect_import",
    args: { path: "/m/a.3mf" },
  },
  { name: "forgetImport", call: (c) => c.forgetImport(), command: "forget_import", args: {} },
  {
    name: "importModel (all objects)",
    call: (c) => c.importModel(project, "/m/a.3mf"),
    command: "import_model",
    args: { id: "p1", epoch: 7, path: "/m/a.3mf", objects: null },
  },
  {
    name: "importModel (chosen objects)",
    call: (c) => c.importModel(project, "/m/a.3mf", [0, 2]),
    command: "import_model",
    args: { id: "p1", epoch: 7, path: "/m/a.3mf", objects: [0, 2] },
  },
  {
    name: "local (sample)",
    call: (c) => c.local(project, {}, "phone-stand"),
    command: "local_edit",
    args: { id: "p1", epoch: 7, dimensions: {}, example: "phone-stand" },
  },
  {
    name: "local (dimensions)",
    call: (c) => c.local(project, { w: 40 }),
    command: "local_edit",
    args: { id: "p1", epoch: 7, dimensions: { w: 40 }, example: null },
  },
  { name: "history", call: (c) => c.history(project, -1), command: "history", args: { id: "p1", epoch: 7, delta: -1 } },
  { name: "cancel", call: (c) => c.cancel("p1"), command: "cancel_edit", args: { id: "p1" } },
  { name: "settings", call: (c) => c.settings(), command: "get_settings", args: {} },
  { name: "migrationNotice", call: (c) => c.migrationNotice(), command: "migration_notice", args: {} },
  { name: "systemInfo", call: (c) => c.systemInfo(), command: "system_info", args: {} },
  { name: "showDataFolder", call: (c) => c.showDataFolder(), command: "show_data_folder", args: {} },
  { name: "checkForUpdate", call: (c) => c.checkForUpdate(), command: "check_for_update", args: {} },
  { name: "pendingUpdate", call: (c) => c.pendingUpdate(), command: "pending_update", args: {} },
  { name: "installUpdate", call: (c) => c.installUpdate(), command: "install_update", args: {} },
  {
    name: "setCheckForUpdates",
    call: (c) => c.setCheckForUpdates(false),
    command: "set_check_for_updates",
    args: { on: false },
  },
  { name: "choose", call: (c) => c.choose("bambu"), command: "choose_tool", args: { kind: "bambu" } },
  { name: "auth", call: (c) => c.auth(), command: "auth_status", args: {} },
  { name: "signIn", call: (c) => c.signIn(), command: "sign_in", args: {} },
  { name: "cancelSignIn", call: (c) => c.cancelSignIn(), command: "cancel_sign_in", args: {} },
  { name: "signOut", call: (c) => c.signOut(), command: "sign_out", args: {} },
  {
    name: "openDevicePage",
    call: (c) => c.openDevicePage("https://github.com/login/device"),
    command: "open_device_page",
    args: { url: "https://github.com/login/device" },
  },
  { name: "openLink", call: (c) => c.openLink("support"), command: "open_link", args: { kind: "support" } },
  {
    name: "openUrl",
    call: (c) => c.openUrl("https://example.org/"),
    command: "open_url",
    args: { url: "https://example.org/" },
  },
  { name: "models (default)", call: (c) => c.models(), command: "list_models", args: { refresh: false } },
  { name: "models (refresh)", call: (c) => c.models(true), command: "list_models", args: { refresh: true } },
  {
    name: "setModel",
    call: (c) => c.setModel("gpt-5", "high"),
    command: "set_model",
    args: { model: "gpt-5", effort: "high" },
  },
  { name: "account", call: (c) => c.account(), command: "vintrel_status", args: {} },
  { name: "vintrelSignIn", call: (c) => c.vintrelSignIn(), command: "vintrel_sign_in", args: {} },
  { name: "vintrelCancelSignIn", call: (c) => c.vintrelCancelSignIn(), command: "vintrel_cancel_sign_in", args: {} },
  { name: "vintrelSignOut", call: (c) => c.vintrelSignOut(), command: "vintrel_sign_out", args: {} },
  { name: "tiers", call: (c) => c.tiers(), command: "vintrel_tiers", args: {} },
  { name: "openVintrel", call: (c) => c.openVintrel("support"), command: "open_vintrel", args: { page: "support" } },
  { name: "aiPresets", call: (c) => c.aiPresets(), command: "ai_presets", args: {} },
  {
    name: "setProvider",
    call: (c) => c.setProvider({ kind: "vintrel", tier: "balanced" }),
    command: "set_provider",
    args: { provider: { kind: "vintrel", tier: "balanced" } },
  },
  { name: "setTier", call: (c) => c.setTier("fast"), command: "set_tier", args: { tier: "fast" } },
  {
    name: "saveByok (keep the stored key)",
    call: (c) => c.saveByok({ name: "work" }, null, true),
    command: "save_byok",
    args: { connection: { name: "work" }, apiKey: null, activate: true },
  },
  {
    name: "saveByok (new key)",
    call: (c) => c.saveByok({ name: "work" }, "sk-1", false),
    command: "save_byok",
    args: { connection: { name: "work" }, apiKey: "sk-1", activate: false },
  },
  { name: "removeByok", call: (c) => c.removeByok("work"), command: "remove_byok", args: { name: "work" } },
  {
    name: "testByok",
    call: (c) => c.testByok({ name: "work" }, null),
    command: "test_byok",
    args: { connection: { name: "work" }, apiKey: null },
  },
  { name: "detectLocalModels", call: (c) => c.detectLocalModels(), command: "detect_local_models", args: {} },
  {
    name: "setAms",
    call: (c) => c.setAms({ units: [], external: null }),
    command: "set_ams",
    args: { ams: { units: [], external: null } },
  },
  {
    name: "analyze (default settings)",
    call: (c) => c.analyze("p1", "r3"),
    command: "analyze_model",
    args: { id: "p1", revision: "r3", settings: null },
  },
  {
    name: "analyze (settings)",
    call: (c) => c.analyze("p1", "r3", { nozzleDiameter: 0.4, layerHeight: 0.2 }),
    command: "analyze_model",
    args: { id: "p1", revision: "r3", settings: { nozzleDiameter: 0.4, layerHeight: 0.2 } },
  },
  {
    name: "readAnalysis",
    call: (c) => c.readAnalysis("p1", "r3"),
    command: "read_analysis",
    args: { id: "p1", revision: "r3" },
  },
  {
    name: "orient (nothing optional)",
    call: (c) => c.orient("p1", "r3"),
    command: "orient_model",
    args: { id: "p1", revision: "r3", object: null, settings: null },
  },
  {
    name: "orient (object 0)",
    call: (c) => c.orient("p1", "r3", 0, { layerHeight: 0.2 }),
    command: "orient_model",
    args: { id: "p1", revision: "r3", object: 0, settings: { layerHeight: 0.2 } },
  },
  {
    name: "featureGhost",
    call: (c) => c.featureGhost("p1", "lid/knob"),
    command: "feature_ghost",
    args: { id: "p1", path: "lid/knob" },
  },
  { name: "placements", call: (c) => c.placements("p1"), command: "placements", args: { id: "p1" } },
  {
    name: "modelFacts (defaults)",
    call: (c) => c.modelFacts("p1", "r3"),
    command: "model_facts",
    args: { id: "p1", revision: "r3", layerHeight: null, firstLayerHeight: null },
  },
  {
    name: "modelFacts (heights)",
    call: (c) => c.modelFacts("p1", "r3", 0.2, 0.3),
    command: "model_facts",
    args: { id: "p1", revision: "r3", layerHeight: 0.2, firstLayerHeight: 0.3 },
  },
  { name: "bambuInstall", call: (c) => c.bambuInstall(), command: "bambu_install", args: {} },
  {
    name: "bambuPrinter",
    call: (c) => c.bambuPrinter("Bambu Lab X1 Carbon 0.4 nozzle"),
    command: "bambu_printer",
    args: { name: "Bambu Lab X1 Carbon 0.4 nozzle" },
  },
  { name: "bambuColors (no language)", call: (c) => c.bambuColors(), command: "bambu_colors", args: { lang: null } },
  { name: "bambuColors", call: (c) => c.bambuColors("de-DE"), command: "bambu_colors", args: { lang: "de-DE" } },
  {
    name: "mixOptions (no spools)",
    call: (c) => c.mixOptions(["#FF0000"]),
    command: "mix_options",
    args: { colors: ["#FF0000"], spools: [] },
  },
  {
    name: "mixOptions (spools)",
    call: (c) => c.mixOptions(["#FF0000"], [{ color: "#FFFFFF", material: "PLA" }]),
    command: "mix_options",
    args: { colors: ["#FF0000"], spools: [{ color: "#FFFFFF", material: "PLA" }] },
  },
  {
    name: "export (nothing optional)",
    call: (c) => c.export(project, "stl", false),
    command: "export_model",
    args: { id: "p1", revision: "r3", format: "stl", launch: false, project: null, slots: null },
  },
  {
    name: "export (Bambu Studio project)",
    call: (c) => c.export(project, "bambu", true, { printer: "X1C" }, { main: 1 }),
    command: "export_model",
    args: { id: "p1", revision: "r3", format: "bambu", launch: true, project: { printer: "X1C" }, slots: { main: 1 } },
  },
  { name: "reveal", call: (c) => c.reveal(), command: "show_export", args: {} },
  {
    name: "copyAssets",
    call: (c) => c.copyAssets("p1", "p2", ["a1", "a2"]),
    command: "copy_assets",
    args: { from: "p1", to: "p2", ids: ["a1", "a2"] },
  },
  {
    name: "attach",
    call: (c) => c.attach("p1", ["/x/a.png"]),
    command: "attach_files",
    args: { id: "p1", paths: ["/x/a.png"] },
  },
];

const rawCommands = new Set([
  "read_mesh",
  "read_preview",
  "read_draft",
  "read_thumbnail",
  "read_analysis",
  "feature_ghost",
]);

describe("CommandClient arguments", () => {
  it.each(rows)("$name sends $command", async (row) => {
    const shell = new FakeShell();
    shell.answer = (call) =>
      rawCommands.has(call.command) ? new Uint8Array([1, 2]).buffer : call.command === "attach_files" ? [] : null;
    await row.call(new CommandClient(shell));
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0]!.command).toBe(row.command);
    // Exact equality: a key left out where null is expected is a failure too.
    expect(shell.calls[0]!.args).toStrictEqual(row.args);
    expect(JSON.stringify(shell.calls[0]!.args)).toBe(JSON.stringify(row.args));
    expect(shell.calls[0]!.options).toBeUndefined();
  });

  it("covers every method of the client", () => {
    const methods = Object.getOwnPropertyNames(CommandClient.prototype).filter(
      (name) => name !== "constructor" && name !== "call" && name !== "raw",
    );
    const covered = new Set(rows.map((r) => r.name.split(" ")[0]));
    expect(methods.filter((m) => !covered.has(m))).toEqual([]);
  });
});

describe("CommandClient answers", () => {
  it("send puts pictures into images and model and outline assets into models", async () => {
    const shell = new FakeShell();
    const attachments: Attachment[] = [
      {
        kind: "image",
        name: "ref.png",
        mime: "image/png",
        data: "iVBORw0=",
        preview: "data:image/png;base64,iVBORw0=",
      },
      { kind: "profile", name: "logo", asset: "a7", size: [40, 20], contours: 1, points: 4, notes: [], preview: "" },
      { kind: "model", name: "knob", asset: "a8", size: [1, 2, 3], triangles: 12, notes: [], preview: "" },
    ];
    await new CommandClient(shell).send(project, "", attachments);
    expect(shell.calls[0]!.args).toStrictEqual({
      id: "p1",
      epoch: 7,
      prompt: "",
      images: [{ name: "ref.png", mime: "image/png", data: "iVBORw0=" }],
      models: ["a7", "a8"],
      selection: [],
    });
  });

  it("attach adds a data-URL preview to pictures only", async () => {
    const shell = new FakeShell();
    const model = { kind: "model", name: "knob", size: [1, 2, 3], asset: { id: "a8" } };
    shell.answer = () => [{ kind: "image", name: "a.webp", mime: "image/webp", data: "UklG" }, model];
    const list = await new CommandClient(shell).attach("p1", ["/x/a.webp", "/x/knob.stl"]);
    expect(list).toStrictEqual([
      { kind: "image", name: "a.webp", mime: "image/webp", data: "UklG", preview: "data:image/webp;base64,UklG" },
      model,
    ]);
  });

  it.each([
    { form: "an ArrayBuffer", value: new Uint8Array([7, 8, 9]).buffer },
    { form: "a typed array over part of a buffer", value: new Uint8Array([0, 7, 8, 9, 0]).subarray(1, 4) },
    { form: "a list of byte values", value: [7, 8, 9] },
  ])("raw answers given as $form come back as bytes", async ({ value }) => {
    const shell = new FakeShell();
    shell.answer = () => value;
    const bytes = await new CommandClient(shell).mesh("p1", "r3");
    expect([...new Uint8Array(bytes)]).toEqual([7, 8, 9]);
  });

  it.each([
    {
      case: "the revision read ahead, once",
      asks: [
        ["p1", "r3"],
        ["p1", "r3"],
      ],
      reads: ["r3", "r3"],
      sent: 2,
    },
    {
      case: "another revision, dropping the one read ahead",
      asks: [
        ["p1", "r4"],
        ["p1", "r3"],
      ],
      reads: ["r4", "r3"],
      sent: 3,
    },
    { case: "another design's revision", asks: [["p2", "r3"]], reads: ["r3"], sent: 2 },
    {
      case: "the revision again once the read-ahead was let go",
      asks: [["p1", "r3"]],
      reads: ["r3"],
      sent: 2,
      dropped: true,
    },
  ])("mesh after a read-ahead of p1's r3 asks for $case", async ({ asks, reads, sent, dropped }) => {
    const shell = new FakeShell();
    let n = 0;
    shell.answer = (call) =>
      new Uint8Array([++n, (call.args as { revision: string }).revision === "r3" ? 3 : 4]).buffer;
    const client = new CommandClient(shell);
    client.readAhead("p1", "r3");
    if (dropped) client.dropReadAhead();
    const answers = [];
    for (const [id, revision] of asks) answers.push([...new Uint8Array(await client.mesh(id!, revision!))]);
    expect(answers.map((a) => `r${a[1]}`)).toEqual(reads);
    expect(shell.calls).toHaveLength(sent);
    // The read-ahead's answer is the first one sent.
    if (asks[0]![0] === "p1" && asks[0]![1] === "r3") expect(answers[0]![0]).toBe(dropped ? 2 : 1);
  });

  it("a read-ahead of a preview key asks for nothing", () => {
    const shell = new FakeShell();
    new CommandClient(shell).readAhead("p1", "preview:3");
    expect(shell.calls).toEqual([]);
  });

  it("featureGhost answers null when the feature builds nothing", async () => {
    const shell = new FakeShell();
    expect(await new CommandClient(shell).featureGhost("p1", "hole")).toBeNull();
  });

  it.each(["Superseded by a newer preview.", "That preview is no longer available."])(
    "a preview read failing with %j is a ReplacedModelError",
    async (sentence) => {
      const shell = new FakeShell();
      shell.answer = () => {
        throw sentence;
      };
      const failure = await new CommandClient(shell).mesh("p1", "preview:3").catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ReplacedModelError);
      expect(errorText(failure)).toBe("A newer model replaced this one.");
    },
  );

  it("other preview failures and stored-revision failures pass unchanged", async () => {
    const shell = new FakeShell();
    shell.answer = () => {
      throw "Preview cancelled.";
    };
    const client = new CommandClient(shell);
    expect(await client.mesh("p1", "preview:3").catch((e: unknown) => e)).toBe("Preview cancelled.");
    shell.answer = () => {
      throw "Superseded by a newer preview.";
    };
    // Only previews can be overtaken; a stored revision's failure is the back end's sentence.
    expect(await client.mesh("p1", "r3").catch((e: unknown) => e)).toBe("Superseded by a newer preview.");
  });

  it("failures reach the caller as the back end's sentence", async () => {
    const shell = new FakeShell();
    shell.answer = () => {
      throw "Only https web addresses can be opened from here.";
    };
    const failure = await new CommandClient(shell).openUrl("http://x.test/").catch((e: unknown) => e);
    expect(errorText(failure)).toBe("Only https web addresses can be opened from here.");
  });
});

describe("commands invoked outside the client", () => {
  it("photo uploads send the bytes as the body and their parameters as headers", async () => {
    const shell = new FakeShell();
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
    await savePhoto(shell, png, "Lid & knob #2");
    await setPhotoThumbnail(shell, png, "p1", "r3");
    expect(shell.calls[0]).toStrictEqual({
      command: "save_photo",
      args: png,
      options: { headers: { "photo-name": "Lid%20%26%20knob%20%232" } },
    });
    expect(shell.calls[1]).toStrictEqual({
      command: "set_photo_thumbnail",
      args: png,
      options: { headers: { "photo-project": "p1", "photo-revision": "r3" } },
    });
  });

  it("the settings commands send their one argument", async () => {
    const shell = new FakeShell();
    await setAppearance(shell, "system");
    await setGpuPreference(shell, "highPerformance");
    await clearPhotoThumbnail(shell, "p1", "r3");
    expect(shell.calls.map((c) => [c.command, c.args])).toStrictEqual([
      ["set_appearance", { appearance: "system" }],
      ["set_gpu_preference", { preference: "highPerformance" }],
      ["clear_photo_thumbnail", { id: "p1", revision: "r3" }],
    ]);
  });
});

describe("errorText", () => {
  it.each([
    { value: new Error("Disk full."), text: "Disk full." },
    { value: "Preview cancelled.", text: "Preview cancelled." },
    { value: { message: "From the shell." }, text: "From the shell." },
    { value: 42, text: "42" },
    { value: null, text: "null" },
  ])("$text", ({ value, text }) => {
    expect(errorText(value)).toBe(text);
  });
});
