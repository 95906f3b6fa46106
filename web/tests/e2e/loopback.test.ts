// The program's loopback host driven from Chromium: the page build the program embeds loads
// under its policy with the host's bridge, commands round-trip (JSON, bytes, raw uploads with
// headers, failures, refusals), events arrive, and a request without the key gets no answer.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

describe.skipIf(!quillmere.path)("the loopback host in Chromium", () => {
  let app: LoopbackApp;
  let page: Page;
  let policy: string | undefined;

  beforeAll(async () => {
    app = await startLoopbackApp();
    page = await app.context.newPage();
    const response = await page.goto(app.url, { waitUntil: "load" });
    policy = response?.headers()["content-security-policy"];
  }, 120_000);
  afterAll(async () => {
    await app?.close();
  });

  it("serves the embedded page under its policy, with the bridge before the page's scripts", async () => {
    expect(policy).toMatch(/^default-src 'self'; connect-src 'self' ipc: .*; script-src 'self'( 'sha256-[^']+'){2,}$/);
    expect(await page.title()).toBe("Quillmere");
    // The page's own module ran (React mounted its root) and found the bridge.
    await page.waitForSelector("#root .app", { state: "attached" });
    expect(await page.evaluate(() => typeof window.__quillmereShell?.invoke)).toBe("function");
    // An inline script the build did not hash is blocked, as in the window.
    const blocked = await page.evaluate(async () => {
      const seen = new Promise<string>((done) =>
        document.addEventListener("securitypolicyviolation", (e) => done(e.violatedDirective), { once: true }),
      );
      const script = document.createElement("script");
      script.textContent = "window.__unhashed = 1;";
      document.head.appendChild(script);
      return { ran: "__unhashed" in window, directive: await seen };
    });
    expect(blocked).toEqual({ ran: false, directive: "script-src-elem" });
  });

  it("carries commands as the window does: JSON, bytes, raw uploads and failures", async () => {
    const result = await page.evaluate(async () => {
      const shell = window.__quillmereShell!;
      const failure = (p: Promise<unknown>) =>
        p.then(
          () => "answered",
          (e: unknown) => e,
        );
      const created = (await shell.invoke("create_project")) as { id: string; name: string; revision: unknown };
      const listed = (await shell.invoke("list_projects")) as { id: string }[];
      const picture = await shell.invoke("read_thumbnail", { id: created.id });
      return {
        engine: ((await shell.invoke("get_settings")) as { engine?: string }).engine,
        created: { name: created.name, revision: created.revision },
        listed: listed.map((p) => p.id === created.id),
        picture: picture instanceof ArrayBuffer ? [...new Uint8Array(picture, 0, 8)] : String(picture),
        upload: await failure(
          shell.invoke("save_photo", new Uint8Array([137, 80]), { headers: { "photo-name": "a.png" } }),
        ),
        missing: await failure(shell.invoke("open_project", { id: "nothing-here" })),
        unknown: await failure(shell.invoke("list_project")),
        refused: await failure(shell.invoke("plugin:window|close", {})),
      };
    });
    expect(result).toMatchObject({
      engine: "native",
      created: { name: "Untitled model", revision: null },
      listed: [true],
      // A design without a revision has a drawn picture: PNG bytes.
      picture: [137, 80, 78, 71, 13, 10, 26, 10],
      upload: "That isn't a PNG picture.",
      unknown: "Command list_project not found",
      refused: "Command plugin:window|close not allowed by ACL",
    });
    expect(typeof result.missing).toBe("string");
  });

  it("delivers events to the page's listeners in order", async () => {
    const themes = await page.evaluate(async () => {
      const shell = window.__quillmereShell!;
      const seen: string[] = [];
      const stop = await shell.window.onThemeChanged((theme) => seen.push(theme));
      await shell.window.setTheme("dark");
      await shell.window.setTheme("light");
      await shell.window.setTheme("dark");
      const start = Date.now();
      while (seen.length < 3 && Date.now() - start < 10_000) await new Promise((r) => setTimeout(r, 20));
      stop();
      return { seen, now: await shell.window.theme() };
    });
    expect(themes).toEqual({ seen: ["dark", "light", "dark"], now: "dark" });
  });

  it("answers nothing to a request without the key, and says so in one line naming no key", async () => {
    const before = app.stderr();
    const outcome = await page.evaluate(async () => {
      const asked = fetch("/.quillmere/ipc/get_settings", {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${"0".repeat(32)}` },
        body: "{}",
      }).then(
        () => "answered",
        () => "no answer",
      );
      return await asked;
    });
    expect(outcome).toBe("no answer");
    const start = Date.now();
    while (app.stderr() === before && Date.now() - start < 10_000) await new Promise((r) => setTimeout(r, 20));
    const lines = app.stderr().slice(before.length).trim().split("\n");
    expect(lines).toEqual(["Quillmere: dropped a loopback request that carried a wrong or no key"]);
    expect(app.stderr()).not.toContain(app.key);
  });
});
