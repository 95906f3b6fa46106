// A chat turn through the page against the real back end and its real Copilot runtime, with a
// local OpenAI-compatible model server scripted here that streams its answers as server-sent
// events: the turn's progress, a draft in the viewport, the streamed reply, the revision it
// leaves, and then a refused request worded for the user. The server holds two of its answers
// until the page has shown what comes before them, so each state is seen without any timing.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { mkdir, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installed } from "../built";
import { quillmere, startLoopbackApp, type LoopbackApp } from "./loopback";

// The runtime the program runs, found as the back end's tests find it: QM_TEST_COPILOT_PROGRAM,
// else the copy scripts/setup installs in this tree. The test names it to the program itself.
const runtime =
  process.env.QM_TEST_COPILOT_PROGRAM ??
  resolve(import.meta.dirname, "../../../tools/copilot-runtime/node_modules/@github/copilot-linux-x64/copilot");
const haveRuntime = installed(runtime, "scripts/setup installs it; or set QM_TEST_COPILOT_PROGRAM");
if (quillmere.path && !haveRuntime)
  console.log(
    `chat turn skipped: the Copilot runtime ${runtime} is missing (scripts/setup installs it; or set QM_TEST_COPILOT_PROGRAM)`,
  );

/** A promise and the function that settles it. */
function gate() {
  let open!: () => void;
  const opened = new Promise<void>((done) => (open = done));
  return { open, opened };
}

const chunk = (delta: object, finish: string | null = null) =>
  `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", created: 1, model: "m", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;

/** One answer of the model, streamed when the request asks for a stream. */
function answer(res: ServerResponse, stream: boolean, message: Record<string, unknown>, finish: string) {
  if (!stream) {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(
      JSON.stringify({
        id: "c1",
        object: "chat.completion",
        created: 1,
        model: "m",
        choices: [{ index: 0, message, finish_reason: finish }],
        usage: { prompt_tokens: 10, completion_tokens: 3, total_tokens: 13 },
      }),
    );
    return;
  }
  res.writeHead(200, { "Content-Type": "text/event-stream" });
  const pieces = typeof message.content === "string" ? (message.content as string).split(/(?<= )/) : [null];
  for (const piece of pieces) res.write(chunk(piece === null ? message : { role: "assistant", content: piece }));
  res.write(chunk({}, finish));
  res.end("data: [DONE]\n\n");
}

const toolCall = (n: number, name: string, args: object) => ({
  role: "assistant",
  content: null,
  tool_calls: [{ index: 0, id: `call_${n}`, type: "function", function: { name, arguments: JSON.stringify(args) } }],
});

const boxWithHole = {
  recipe: {
    version: 3,
    title: "Box",
    features: [
      { id: "box", op: "add", at: [0, 0, 10], shape: { kind: "box", size: [30, 20, 20] } },
      { id: "hole", op: "cut", at: [0, 0, 10], shape: { kind: "cylinder", radius: 4, height: 30 } },
    ],
  },
};

/** The model of the first turn: reads the model, builds it, then replies; a later turn is refused. */
class ScriptedModel {
  posts = 0;
  /** Opened by the test once the page shows the model being asked. */
  readonly asked = gate();
  /** Opened by the test once the page shows the draft. */
  readonly drafted = gate();
  readonly server: Server = createServer((req, res) => void this.serve(req, res));

  async serve(req: IncomingMessage, res: ServerResponse) {
    let body = "";
    for await (const piece of req) body += piece;
    if (req.method === "GET") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ object: "list", data: [{ id: "m", object: "model" }] }));
      return;
    }
    const stream = (JSON.parse(body || "{}") as { stream?: boolean }).stream === true;
    switch (this.posts++) {
      case 0:
        await this.asked.opened;
        return answer(res, stream, toolCall(1, "get_model", {}), "tool_calls");
      case 1:
        return answer(res, stream, toolCall(2, "build_model", boxWithHole), "tool_calls");
      case 2:
        await this.drafted.opened;
        return answer(res, stream, { role: "assistant", content: "Here is your box." }, "stop");
      default:
        // Retry-After is short so that the runtime's own retries end soon.
        res.writeHead(429, { "Content-Type": "application/json", "Retry-After": "1" });
        res.end(
          JSON.stringify({
            error: { message: "Rate limit reached, try again in 1s.", type: "requests", code: "rate_limit_exceeded" },
          }),
        );
    }
  }

  async listen(): Promise<string> {
    await new Promise<void>((done) => this.server.listen(0, "127.0.0.1", done));
    const address = this.server.address();
    if (!address || typeof address === "string") throw new Error("the model server has no port");
    return `http://127.0.0.1:${address.port}`;
  }
}

let app: LoopbackApp;
let page: Page;
let model: ScriptedModel;
const shots = process.env.QM_SCREENSHOTS ?? null;
const shot = async (name: string) => {
  if (shots) await page.screenshot({ path: `${shots}/${name}.png` });
};

describe.skipIf(!quillmere.path || !haveRuntime)("a chat turn with the back end and a local model", () => {
  beforeAll(async () => {
    model = new ScriptedModel();
    const origin = await model.listen();
    // The runtime unpacks its files once, into a cache that outlives the test's data folder.
    const cache = join(tmpdir(), "quillmere-copilot-cache");
    await mkdir(cache, { recursive: true });
    app = await startLoopbackApp({
      env: { QM_TEST_COPILOT_PROGRAM: runtime, XDG_CACHE_HOME: cache },
      prepare: async (data) => {
        await mkdir(data, { recursive: true });
        await writeFile(
          join(data, "settings.json"),
          JSON.stringify({ ai: { kind: "local", server: "custom", baseUrl: `${origin}/v1`, model: "m" } }),
        );
      },
    });
    page = await app.openPage();
    await page.setViewportSize({ width: 1680, height: 900 });
    await page.waitForFunction(() => (window as { __quillmereReady?: boolean }).__quillmereReady === true, null, {
      timeout: 90_000,
    });
  });
  afterAll(async () => {
    model?.asked.open();
    model?.drafted.open();
    await app?.close();
    await new Promise((done) => model?.server.close(done));
  });

  it("follows the turn, shows its draft, and leaves the built revision", async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("tab", { name: "Chat" }).click();
    const box = page.getByRole("textbox", { name: "Describe a model or a change" });
    await expect.poll(() => box.isDisabled(), { timeout: 30_000 }).toBe(false);
    // The empty transcript, with the engine ready.
    expect(await page.locator(".chat-message").count()).toBe(0);
    await shot("chat-empty");
    await box.fill("Make a box with a hole.");
    await box.press("Enter");

    const running = page.locator(".chat-message.ai.running");
    // The runtime's first start (unpacking its files, on a loaded machine) comes before this.
    await expect
      .poll(() => running.locator(".chat-working").textContent(), { timeout: 240_000 })
      .toMatch(/^ The local model is reading your request… · /);
    expect(await page.locator(".chat-message.user .chat-text").last().textContent()).toBe("Make a box with a hole.");
    expect(await page.getByRole("button", { name: "Send" }).count()).toBe(0);
    model.asked.open();

    const pill = page.locator(".viewport-top .pill");
    await expect.poll(() => pill.textContent(), { timeout: 120_000 }).toBe("Draft · build 1 · not saved yet");
    expect(await running.locator(".chat-builds li").first().textContent()).toMatch(/^Build 1: /);
    await shot("chat-running-draft");
    model.drafted.open();

    const replies = page.locator(".chat-message.ai:not(.running)");
    await expect.poll(() => replies.last().textContent(), { timeout: 120_000 }).toBe("AIHere is your box.");
    expect(await running.count()).toBe(0);
    await expect.poll(() => pill.textContent(), { timeout: 30_000 }).toBe("Saved model");
    // The turn's revision, named after the request, is the newest in the history.
    await page.getByRole("button", { name: "History", exact: true }).click();
    const history = page.getByRole("menu", { name: "History" });
    await history.waitFor();
    expect(await history.getByRole("menuitemradio").allTextContents()).toEqual([
      expect.stringMatching(/Make a box with a hole\./),
      expect.stringMatching(/Empty model/),
    ]);
    await page.keyboard.press("Escape");
    expect(await page.getByRole("button", { name: "Undo" }).first().getAttribute("aria-disabled")).toBeNull();
    expect(model.posts).toBe(3);
    await shot("chat-reply");
  }, 480_000);

  it("words a refused request and keeps the model as it was", async () => {
    const box = page.getByRole("textbox", { name: "Describe a model or a change" });
    await expect.poll(() => box.isDisabled(), { timeout: 30_000 }).toBe(false);
    await box.fill("Make it taller.");
    await box.press("Enter");
    const failure = page.locator(".chat-message.ai:not(.running)").last().locator(".chat-failure");
    await expect.poll(() => failure.count(), { timeout: 180_000 }).toBe(1);
    expect(
      await failure.getByText("Wait 1 second, then send your request again, or choose another AI model.").count(),
    ).toBe(1);
    expect(await failure.getByText("Nothing was saved: the model is as it was before this request.").count()).toBe(1);
    // A local model has no other model to offer.
    expect(await failure.getByRole("button").count()).toBe(0);
    // The turn did not go through, so the request is back in the composer to send again.
    expect(await box.inputValue()).toBe("Make it taller.");
    await shot("chat-failure");
  }, 300_000);
});
