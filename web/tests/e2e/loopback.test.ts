// The program's loopback host driven from Chromium: the page build the program embeds loads
// under its policy with the host's bridge, commands round-trip (JSON, bytes, raw uploads with
// headers, failures, refusals), events arrive, and a request without the key is refused. With
// QM_SCREENSHOTS set to a folder, the splash is photographed there in both themes.
import { randomUUID } from "node:crypto";
import { mkdir, stat } from "node:fs/promises";
import { connect } from "node:net";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";
import { sampleBuilder, writeSample } from "./sample";

describe.skipIf(!quillmere.path || !sampleBuilder.path)("the loopback host in Chromium", () => {
  const sampleId = randomUUID();
  let app: LoopbackApp;
  let page: Page;
  let policy: string | undefined;

  beforeAll(async () => {
    app = await startLoopbackApp({ prepare: (dataDir) => writeSample(dataDir, sampleId) });
    page = await app.context.newPage();
    const response = await page.goto(app.url, { waitUntil: "load" });
    policy = response?.headers()["content-security-policy"];
  });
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
    // The workbench mounts once the page has opened the first design, which the back end may
    // rebuild first.
  });

  it.skipIf(!process.env.QM_SCREENSHOTS)("shows the splash in both themes (screenshots)", async () => {
    const folder = process.env.QM_SCREENSHOTS!;
    await mkdir(folder, { recursive: true });
    for (const scheme of ["light", "dark"] as const) {
      const shot = await app.context.newPage();
      // Driven pages drop the splash at once unless asked to keep it.
      await shot.addInitScript(() => Object.assign(window, { __QUILLMERE_SPLASH__: true }));
      await shot.emulateMedia({ colorScheme: scheme });
      await shot.goto(app.url, { waitUntil: "load" });
      await shot.screenshot({ path: join(folder, `loopback-splash-${scheme}.png`) });
      await shot.close();
    }
  });

  it("carries commands as the window does: JSON, bytes, raw uploads and failures", async () => {
    const result = await page.evaluate(async (sampleId) => {
      const shell = window.__quillmereShell!;
      const failure = (p: Promise<unknown>) =>
        p.then(
          () => "answered",
          (e: unknown) => e,
        );
      const created = (await shell.invoke("create_project")) as { id: string; name: string; revision: unknown };
      const listed = (await shell.invoke("list_projects")) as { id: string }[];
      const sample = (await shell.invoke("open_project", { id: sampleId })) as { revision: string };
      const model = await shell.invoke("read_mesh", { id: sampleId, revision: sample.revision });
      const picture = await shell.invoke("read_thumbnail", { id: sampleId });
      const head = (bytes: unknown) =>
        bytes instanceof ArrayBuffer ? [...new Uint8Array(bytes, 0, 4)] : String(bytes);
      return {
        engine: ((await shell.invoke("get_settings")) as { engine?: string }).engine,
        created: { name: created.name, revision: created.revision },
        listed: listed.map((p) => p.id).sort(),
        expected: [created.id, sampleId].sort(),
        model: head(model),
        picture: head(picture),
        upload: await failure(
          shell.invoke("save_photo", new Uint8Array([137, 80]), { headers: { "photo-name": "a.png" } }),
        ),
        noModel: await failure(shell.invoke("read_thumbnail", { id: created.id })),
        unknown: await failure(shell.invoke("list_project")),
        refused: await failure(shell.invoke("plugin:window|close", {})),
      };
    }, sampleId);
    expect(result.listed).toEqual(result.expected);
    expect(result).toMatchObject({
      engine: "native",
      created: { name: "Untitled model", revision: null },
      // The model document's magic, and the drawn picture's PNG signature.
      model: [...new TextEncoder().encode("TL02")],
      picture: [137, 80, 78, 71],
      upload: "That isn't a PNG picture.",
      noModel: "This project has no model yet.",
      unknown: "Command list_project not found",
      refused: "Command plugin:window|close not allowed by ACL",
    });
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

  it("refuses a request without the key, saying so in one line that names no key", async () => {
    const before = app.stderr();
    const outcome = await page.evaluate(async () => {
      const r = await fetch("/.quillmere/ipc/get_settings", {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${"0".repeat(32)}` },
        body: "{}",
      });
      return { status: r.status, body: await r.text() };
    });
    expect(outcome).toEqual({ status: 403, body: "" });
    const start = Date.now();
    while (app.stderr() === before && Date.now() - start < 10_000) await new Promise((r) => setTimeout(r, 20));
    const lines = app.stderr().slice(before.length).trim().split("\n");
    expect(lines).toEqual(["Quillmere: refused a loopback request that carried a wrong or no key"]);
    expect(app.stderr()).not.toContain(app.key);
    // The key is in the file the test named, which only its owner can read.
    expect((await stat(app.infoPath)).mode & 0o777).toBe(0o600);
  });

  it("keeps serving after a client goes away while its answer is being written", async () => {
    // Each client resets its connection as soon as the answer starts to arrive.
    const { port } = new URL(app.url);
    const entry = await page.evaluate(
      () => new URL(document.querySelector<HTMLScriptElement>("script[type=module]")!.src).pathname,
    );
    for (let i = 0; i < 3; i++) {
      await new Promise<void>((done) => {
        const socket = connect(Number(port), "127.0.0.1", () => {
          socket.write(`GET ${entry} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${app.key}\r\n\r\n`);
          socket.once("data", () => socket.resetAndDestroy());
        });
        socket.on("close", () => done());
        socket.on("error", () => done());
      });
    }
    await new Promise((r) => setTimeout(r, 200));
    const listed = await page.evaluate(() => window.__quillmereShell!.invoke("list_projects"));
    expect(Array.isArray(listed)).toBe(true);
  });
});
