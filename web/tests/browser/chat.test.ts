// The chat panel drawn by Chromium on page objects over a fake shell, in its states: empty,
// running with a draft, a failure, and not ready. With QM_SCREENSHOTS set to a folder, each is
// photographed there.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBuiltPage, type PageHost } from "./serve";

let host: PageHost;
let page: Page;

beforeAll(async () => {
  host = await hostBuiltPage({ page: "tests/chat/index.html" });
  page = await host.browser.newPage({ viewport: { width: 380, height: 660 } });
  await page.goto(`${host.url}tests/chat/index.html`);
  await page.waitForFunction(() => "chatHarness" in window);
}, 120_000);

afterAll(async () => {
  await host?.close();
});

const call = (name: string, ...args: unknown[]) =>
  page.evaluate(
    ([n, list]) =>
      (window as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>).chatHarness[n as string](
        ...(list as unknown[]),
      ),
    [name, args] as const,
  );
const shot = async (name: string) => {
  const folder = process.env.QM_SCREENSHOTS;
  if (folder) await page.screenshot({ path: join(folder, `chat-${name}.png`) });
};

const failure = {
  role: "assistant",
  text: "⚠ Copilot couldn't finish: you have used all your premium requests this month.",
  failure: {
    reason: "quota",
    detail: "HTTP 402: premium request quota exceeded",
    url: "https://docs.github.com/copilot",
  },
};

describe("the chat panel in Chromium", () => {
  const rows: [string, unknown[], string][] = [
    ["empty", [], "What should change?"],
    ["running", [], "Building the model…"],
    [
      "failure",
      [{ role: "user", text: "Make the walls thicker" }, failure],
      "Choose an AI model your plan includes, or check your Copilot plan.",
    ],
    ["not-ready", [], "Design with Vintrel AI"],
  ];
  it.each(rows)("draws the %s state", async (name, messages, text) => {
    await call("state", name === "failure" ? "ready" : name, messages);
    await page.getByText(text, { exact: false }).first().waitFor();
    await shot(name);
  });

  it("draws a pending problem line under the composer", async () => {
    await call("state", "ready", []);
    await call("problem", "Rate limit exceeded, try again in 30 seconds");
    expect(await page.getByRole("alert").textContent()).toBe(
      "The AI is getting too many requests right now. Wait 30 seconds, then send your request again, or choose another AI model.",
    );
  });
});
