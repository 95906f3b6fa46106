// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import { testAccount, testAuth, testPage, WithPage } from "../testing/page";
import { keyMissing, proposedName } from "./AiSection";
import { currentSection, gpuLines, qualityLine } from "./sections";
import { SettingsDialog, updateStatus } from "./SettingsDialog";

afterEach(cleanup);

const presets = {
  byok: [
    {
      id: "openai",
      label: "OpenAI",
      type: "openai",
      baseUrl: "https://api.openai.com/v1",
      wireApi: "responses",
      model: "gpt-5",
      help: "Keys from your OpenAI account.",
    },
    { id: "custom", label: "Another service", type: "openai", baseUrl: "", wireApi: "completions", model: "" },
  ],
  local: [{ server: "ollama", label: "Ollama", baseUrl: "http://127.0.0.1:11434/v1" }],
};
const saved = {
  name: "openai",
  preset: "openai",
  type: "openai",
  baseUrl: "https://api.openai.com/v1",
  wireApi: "responses",
  model: "gpt-5",
  hasKey: true,
};

function open(
  section: string | null,
  settings: object,
  answer: (c: Invocation) => unknown = () => null,
  overrides: Record<string, unknown> = {},
) {
  const page = testPage();
  const fixed: Record<string, unknown> = {
    ai_presets: presets,
    auth_status: testAuth(),
    vintrel_status: testAccount(),
    detect_local_models: [],
    bambu_install: {
      installed: false,
      path: null,
      version: null,
      projects: false,
      mixing: false,
      printers: [],
      problem: null,
    },
    ...overrides,
  };
  page.shell.answer = (c) => {
    const fixedAnswer = fixed[c.command];
    if (fixedAnswer instanceof Error) throw fixedAnswer;
    return c.command in fixed ? fixedAnswer : answer(c);
  };
  page.workbench.store.setState({ settings: settings as never });
  render(
    <WithPage page={page}>
      <SettingsDialog />
    </WithPage>,
  );
  act(() => page.screens.openSettings(section));
  return page;
}

describe("the scroll marker", () => {
  const rows: [string, number[], number, number, number, number][] = [
    // name, tops, scrollTop, scrollHeight, clientHeight, current
    ["top", [0, 400, 800, 1200, 1600], 0, 2000, 500, 0],
    ["second within 48 px", [-400, 40, 400, 800, 1200], 400, 2000, 500, 1],
    ["second just below 48 px", [-300, 100, 500, 900, 1300], 300, 2000, 500, 0],
    ["the end marks the last", [-1300, -900, -500, -100, 200], 1500, 2000, 500, 4],
    ["within 2 px of the end", [-1300, -900, -500, -100, 200], 1498, 2000, 500, 4],
  ];
  it.each(rows)("%s", (_n, tops, top, height, client, current) =>
    expect(currentSection(tops, top, height, client)).toBe(current),
  );
});

describe("graphics texts", () => {
  it("words the GPU switch for one and two adapters", () => {
    const one = { adapters: [{ name: "Intel UHD" }], hybrid: false, applied: false };
    expect(gpuLines(one, true)).toEqual({
      text: "This computer has one graphics processor (Intel UHD), so this changes nothing here.",
      restart: null,
    });
    expect(gpuLines(one, false).restart).toBeNull();
    const two = {
      adapters: [{ name: "Intel" }, { name: "RTX" }],
      hybrid: true,
      highPerformance: "RTX",
      applied: false,
    };
    expect(gpuLines(two, true).restart).toBe("Restart Quillmere to switch to the high-performance GPU.");
    expect(gpuLines({ ...two, applied: true }, false).restart).toBe(
      "Restart Quillmere to stop using the high-performance GPU.",
    );
    expect(gpuLines(null, true).text).toMatch(/^On laptops with two graphics processors/);
  });

  it("describes the quality in force", () => {
    const q = {
      preset: "auto",
      tier: "low",
      pixelRatioCap: 1,
      msaa: 0,
      stillSamples: 6,
      shadow: { size: 256, soft: false },
      maxScale: 1,
      frameCap: null,
    };
    expect(qualityLine(q as never)).toBe(
      "Auto uses Basic for this graphics processor: standard pixel density · smoothed edges (FXAA) while moving · 6-sample stills · contact shadows.",
    );
  });

  it("words the update status", () => {
    expect(updateStatus({ phase: "checking", update: null, checked: null })).toBe("Checking for updates…");
    expect(updateStatus({ phase: "idle", update: null, checked: "current" })).toBe("Quillmere is up to date.");
    expect(updateStatus({ phase: "idle", update: null, checked: { problem: "No network." } })).toBe("No network.");
    expect(updateStatus({ phase: "idle", update: { version: "2.0" }, checked: null })).toBe(
      "Quillmere 2.0 is available.",
    );
  });
});

describe("the settings dialog", () => {
  // The page's layout is not laid out here: every section's top is the pane's, and the pane is
  // at its end, so any scroll that counts marks the last section.
  it("follows a scroll after a click on the section already shown", () => {
    open(null, { ai: { kind: "vintrel", tier: "balanced" } });
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    const nav = within(dialog).getByRole("navigation", { name: "Settings sections" });
    const first = within(nav).getAllByRole("button")[0]!;
    fireEvent.click(first);
    expect(first.getAttribute("aria-current")).toBe("true");
    fireEvent.scroll(dialog.querySelector(".settings-pane")!);
    expect(within(nav).getByRole("button", { name: "About" }).getAttribute("aria-current")).toBe("true");
  });

  it("says why Run benchmark again is unavailable", () => {
    open("graphics", { ai: { kind: "vintrel", tier: "balanced" } });
    const button = screen.getByRole("button", { name: "Run benchmark again" });
    expect(button.getAttribute("aria-disabled")).toBe("true");
    expect(button.getAttribute("data-tip-detail")).toBe(
      "The 3D view draws in software here: there is no graphics processor to measure.",
    );
  });

  it("opens at a requested section, marks it and flashes it", async () => {
    open("ai", { ai: { kind: "vintrel", tier: "balanced" } });
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(within(dialog).getByRole("button", { name: "AI" }).getAttribute("aria-current")).toBe("true");
    expect(dialog.querySelector("#settings-ai")!.hasAttribute("data-flash")).toBe(true);
  });

  it("keeps the engine when own keys have no connection yet, and says which runs", async () => {
    open("ai", { ai: { kind: "vintrel", tier: "balanced" }, byok: [] });
    fireEvent.click(screen.getByRole("radio", { name: /Your own API key/ }));
    expect(await screen.findByText("Chat runs on Vintrel AI until this is set up.")).toBeTruthy();
    // With no connections the form is open at once.
    expect(await screen.findByRole("form", { name: "Add a connection" })).toBeTruthy();
  });

  it("says why the Vintrel tiers could not be read instead of loading them for ever", async () => {
    open("ai", { ai: { kind: "vintrel", tier: "balanced" } }, (c) => {
      if (c.command === "vintrel_tiers") throw new Error("Vintrel accounts aren’t available yet.");
      return null;
    });
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    await waitFor(() =>
      expect(within(dialog).getByText("Vintrel accounts aren’t available yet.").getAttribute("role")).toBe("alert"),
    );
    expect(within(dialog).queryByText("Loading Vintrel AI’s tiers…")).toBeNull();
  });

  it("counts a failed server search as none found and gives its sentence", async () => {
    open(
      "ai",
      { ai: { kind: "local", server: "ollama", baseUrl: "http://127.0.0.1:11434/v1", model: "m" } },
      undefined,
      {
        detect_local_models: new Error("Local model servers aren’t available yet."),
      },
    );
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect((await within(dialog).findByRole("alert")).textContent).toBe(" Local model servers aren’t available yet.");
    expect(within(dialog).getByText(/^No model server answered\./)).toBeTruthy();
  });

  it("proposes a unique name and saves a changed connection without its key again", async () => {
    expect(proposedName("openai", ["OpenAI"])).toBe("openai-2");
    expect(proposedName("openai", ["openai", "openai-2"])).toBe("openai-3");
    expect(keyMissing({ ...saved }, "", [saved])).toBe(false);
    expect(keyMissing({ ...saved, name: "other" }, "", [saved])).toBe(true);
    expect(keyMissing({ ...saved, name: "other", preset: "custom" }, "", [saved])).toBe(false);

    const page = open("ai", { ai: { kind: "byok", ...saved }, byok: [saved] }, (c) =>
      c.command === "save_byok" ? { ai: { kind: "byok", ...saved }, byok: [saved] } : null,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Change" }));
    const form = await screen.findByRole("form", { name: "Change openai" });
    expect((within(form).getByLabelText("API key") as HTMLInputElement).placeholder).toBe("Saved (type to replace it)");
    const save = within(form).getByRole("button", { name: "Save and use it" });
    expect(save.getAttribute("aria-disabled")).toBeNull();
    fireEvent.click(save);
    await waitFor(() => expect(page.shell.calls.some((c) => c.command === "save_byok")).toBe(true));
    const call = page.shell.calls.find((c) => c.command === "save_byok")!;
    expect(call.args).toMatchObject({ apiKey: null, activate: true, connection: { name: "openai" } });
    expect((call.args as { connection: object }).connection).not.toHaveProperty("hasKey");
  });

  it("adds a second connection of a preset under a new name and shows a failed test", async () => {
    open("ai", { ai: { kind: "byok", ...saved }, byok: [saved] }, (c) => {
      if (c.command === "test_byok") throw new Error("Enter the API key.");
      return null;
    });
    fireEvent.click(await screen.findByRole("button", { name: "Add a connection" }));
    const form = await screen.findByRole("form", { name: "Add a connection" });
    await waitFor(() => expect((within(form).getByLabelText("Name") as HTMLInputElement).value).toBe("openai-2"));
    expect(within(form).getByRole("button", { name: "Test the connection" }).getAttribute("aria-disabled")).toBe(
      "true",
    );
    fireEvent.change(within(form).getByLabelText("API key"), { target: { value: "sk-1" } });
    fireEvent.click(within(form).getByRole("button", { name: "Test the connection" }));
    expect((await within(form).findByRole("alert")).textContent).toBe("Enter the API key.");
  });
});
