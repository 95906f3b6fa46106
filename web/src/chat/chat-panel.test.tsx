// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Invocation } from "../testing/fake-shell";
import { testPage, testView, WithPage, testSettings } from "../testing/page";
import { ChatPanel } from "./ChatPanel";

afterEach(cleanup);

const recipe = {
  title: "Parts",
  features: ["A", "B", "C", "D"].map((id) => ({ id, name: id, op: "add", shape: { kind: "box" } })),
};

/** A page whose Copilot engine is signed in, with a design open; `answer` answers the rest. */
function readyPage(answer: (call: Invocation) => unknown = () => null, extra: object = {}) {
  const page = testPage();
  page.shell.answer = answer;
  page.workbench.store.setState({
    settings: testSettings({ ai: { kind: "copilot" } }),
    auth: { signedIn: true, login: "ada", host: null, error: null, timedOut: false },
    ...extra,
  });
  page.workbench.applyProjectView(testView("p1", { recipe: recipe as never }));
  return page;
}

function show(page: ReturnType<typeof testPage>) {
  return render(
    <WithPage page={page}>
      <ChatPanel />
    </WithPage>,
  );
}

describe("the composer", () => {
  it("refuses a pasted picture over 5 MB and attaches nothing", async () => {
    const page = readyPage();
    show(page);
    const box = screen.getByRole("textbox", { name: "Describe a model or a change" });
    const file = new File([new Uint8Array(6_000_000)], "screenshot.png", { type: "image/png" });
    fireEvent.paste(box, { clipboardData: { files: [file] } });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "screenshot.png is larger than 5 MB.");
    expect(screen.queryByRole("list", { name: "Attachments" })).toBeNull();
  });

  it("refuses a drop of seven pictures with the limit sentence", async () => {
    const page = readyPage();
    let drop: ((e: unknown) => void) | null = null;
    (page.shell.window as { onDragDrop: unknown }).onDragDrop = async (handler: (e: unknown) => void) => {
      drop = handler;
      return () => {};
    };
    const { container } = show(page);
    const chat = container.querySelector(".chat") as HTMLElement;
    chat.getBoundingClientRect = () =>
      ({ left: 0, top: 0, right: 500, bottom: 500, width: 500, height: 500 }) as DOMRect;
    await waitFor(() => expect(drop).not.toBeNull());
    const paths = Array.from({ length: 7 }, (_, i) => `/tmp/p${i}.png`);
    act(() => drop!({ type: "drop", paths, position: { x: 10, y: 10 } }));
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      "Attach at most 6 pictures and models to one message.",
    );
    expect(page.shell.calls.some((c) => c.command === "attach_files")).toBe(false);
  });

  it("shows four selected parts as two names and a count, with chips", () => {
    const page = readyPage();
    page.workbench.store.setState({ selection: ["A", "B", "C", "D"] });
    show(page);
    expect(screen.getByText("Selected: A, B and 2 more")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Make these holes" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Leave out the selected parts" }));
    expect(screen.queryByText("Selected: A, B and 2 more")).toBeNull();
  });

  it("sends with Enter and puts the prompt back when the turn does not start", async () => {
    const page = readyPage((call) => {
      if (call.command === "chat") throw new Error("Describe what to make or change (up to 8,000 characters).");
      if (call.command === "open_project") return testView("p1", { recipe: recipe as never });
      return null;
    });
    show(page);
    const box = screen.getByRole("textbox", { name: "Describe a model or a change" }) as HTMLTextAreaElement;
    await userEvent.type(box, "Make it taller{Shift>}{Enter}{/Shift}please");
    expect(box.value).toBe("Make it taller\nplease");
    await userEvent.type(box, "{Enter}");
    await waitFor(() => expect(box.value).toBe("Make it taller\nplease"));
    expect(page.shell.calls.filter((c) => c.command === "chat")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toMatch(/^Describe what to make or change/);
  });

  it("says why it cannot send before an engine is ready", () => {
    const page = testPage();
    page.workbench.store.setState({ settings: testSettings() });
    page.workbench.applyProjectView(testView("p1"));
    show(page);
    const box = screen.getByRole("textbox", { name: "Describe a model or a change" }) as HTMLTextAreaElement;
    expect(box.disabled).toBe(true);
    expect(box.placeholder).toBe("Sign in to Vintrel to design with Vintrel AI");
    expect(screen.getByText("Design with Vintrel AI")).toBeTruthy();
  });
});

describe("failure messages", () => {
  it("offers another model and the Copilot plans for a premium request quota, on the latest only", () => {
    const failure = {
      role: "assistant",
      text: "⚠ You have used all your premium requests.",
      failure: { reason: "quota" as const },
    };
    const page = readyPage();
    page.workbench.applyProjectView(
      testView("p1", {
        recipe: recipe as never,
        messages: [{ role: "user", text: "hi" }, failure, { role: "user", text: "again" }, failure],
      }),
    );
    show(page);
    expect(screen.getAllByRole("button", { name: "Choose another AI model" })).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "See Copilot plans" })).toHaveLength(1);
    expect(screen.getAllByText("Nothing was saved: the model is as it was before this request.")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "See Copilot plans" }));
    expect(page.shell.calls.at(-1)).toMatchObject({ command: "open_link", args: { kind: "copilot-plans" } });
  });

  it("shows markup in a reply as text", () => {
    const page = readyPage();
    page.workbench.applyProjectView(
      testView("p1", { messages: [{ role: "assistant", text: "<img src=x onerror=alert(1)> **done**" }] }),
    );
    const { container } = show(page);
    expect(container.querySelector("img[src=x]")).toBeNull();
    expect(screen.getByText("<img src=x onerror=alert(1)> **done**")).toBeTruthy();
  });
});

describe("the onboarding card", () => {
  const signedOut = { signedIn: false, email: null, name: null, balanceMicros: null, status: null, error: null };
  it.each([
    // A build that cannot sign in to Vintrel: choosing another engine is what the card offers first.
    ["a build that cannot sign in", false, ["Choose the AI in Settings", "Sign in to Vintrel"], "primary"],
    ["a build that can", true, ["Sign in to Vintrel", "Choose the AI in Settings"], "link"],
  ])("with Vintrel AI signed out in %s", async (_name, configured, order, chooser) => {
    const page = testPage();
    page.workbench.store.setState({
      settings: testSettings(),
      account: { ...signedOut, configured },
    });
    page.workbench.applyProjectView(testView("p1", { recipe: recipe as never }));
    show(page);
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons.filter((t) => order.includes(t ?? ""))).toEqual(order);
    const choose = screen.getByRole("button", { name: "Choose the AI in Settings" });
    expect(choose.className).toBe(chooser);
    const signIn = screen.getByRole("button", { name: "Sign in to Vintrel" });
    expect(signIn.getAttribute("aria-disabled")).toBe(configured ? null : "true");
    expect(signIn.classList.contains("primary")).toBe(configured);
    expect(screen.queryByText("This build of Quillmere can’t sign in to Vintrel.") !== null).toBe(!configured);
    await userEvent.click(choose);
    expect(page.screens.store.getState().settings?.section).toBe("ai");
  });
});
