import { describe, expect, it } from "vitest";
import { failureLink, keptModel, money, turnCost, wordFailure } from "./words";

describe("wordFailure without a record", () => {
  const rows: [string, string, string, string][] = [
    // text, reason, said, todo
    ["", "other", "The AI stopped without saying why.", "Send your request again."],
    ["⚠  ", "other", "The AI stopped without saying why.", "Send your request again."],
    [
      "This model changed in the meantime. Refresh and try again.",
      "changed",
      "This model changed in the meantime. Refresh and try again.",
      "",
    ],
    [
      "Model unchanged. The last build failed: bad shape",
      "build",
      "Model unchanged. The last build failed: bad shape.",
      "Send it again with more detail, such as which part to change or the sizes to use.",
    ],
    ["The model doesn't read pictures", "model", "The model doesn't read pictures.", ""],
    [
      "It took longer than 20 minutes",
      "slow",
      "It took longer than 20 minutes.",
      "Ask for less at once, for example the main shapes first and the details next.",
    ],
    ["⚠ Sign in to Vintrel to use Vintrel AI.", "sign-in", "Sign in to Vintrel to use Vintrel AI.", ""],
    ["Your Vintrel balance is too low", "credits", "Your Vintrel balance is too low.", ""],
    ["Your Vintrel account is on hold", "suspended", "Your Vintrel account is on hold.", ""],
    ["Update Quillmere to keep using Vintrel AI", "update", "Update Quillmere to keep using Vintrel AI.", ""],
    [
      "Rate limit exceeded, try again in 30 seconds",
      "rate-limit",
      "The AI is getting too many requests right now.",
      "Wait 30 seconds, then send your request again, or choose another AI model.",
    ],
    [
      "HTTP 429 from copilot",
      "rate-limit",
      "Copilot is getting too many requests right now.",
      "Wait a minute, then send your request again, or choose another AI model.",
    ],
    [
      "rate_limit: wait about 2 min",
      "rate-limit",
      "The AI is getting too many requests right now.",
      "Wait 2 minutes, then send your request again, or choose another AI model.",
    ],
    [
      "You have no premium requests left",
      "quota",
      "You’ve used up your Copilot requests for now.",
      "Choose an AI model your plan includes, or check your Copilot plan.",
    ],
    [
      "insufficient credits",
      "quota",
      "Your AI account has run out of quota or credit.",
      "Check your account with your AI provider, or choose another AI in Settings › AI.",
    ],
    [
      "HTTP 401 Unauthorized",
      "sign-in",
      "Your sign-in has ended, so the AI couldn’t finish.",
      "Sign in again, then send your request again.",
    ],
    [
      "GitHub token expired",
      "sign-in",
      "Your GitHub sign-in has ended, so Copilot couldn’t finish.",
      "Sign in again, then send your request again.",
    ],
    [
      "403 Forbidden by your organization policy (Copilot)",
      "not-allowed",
      "Your Copilot plan or organization doesn’t allow this request.",
      "Choose another AI model, or ask whoever manages your Copilot plan.",
    ],
    [
      "prompt is too long: 300000 tokens",
      "too-long",
      "The conversation has grown too long for this AI model.",
      "Ask for less at once, or start a new design for a fresh conversation.",
    ],
    [
      "502 Bad Gateway",
      "network",
      "The AI’s service is having trouble right now.",
      "Wait a minute, then send your request again.",
    ],
    [
      "read ECONNRESET",
      "network",
      "The connection to the AI was lost before it finished.",
      "Check your internet connection, then send your request again.",
    ],
    [
      "The request timed out",
      "network",
      "The AI didn’t answer in time.",
      "Check your internet connection, then send your request again.",
    ],
    ["Something odd", "other", "Something odd.", "Send your request again when you’re ready."],
  ];
  it.each(rows)("%j", (text, reason, said, todo) => {
    const w = wordFailure(text);
    expect([w.reason, w.said, w.todo]).toEqual([reason, said, todo]);
  });

  it("keeps the text as detail only for the pattern rules", () => {
    expect(wordFailure("read ECONNRESET").detail).toBe("read ECONNRESET");
    expect(wordFailure("Your Vintrel balance is too low").detail).toBeNull();
  });
});

describe("wordFailure with the failure line's record", () => {
  const rows: [string, object, string, string | null][] = [
    // text, record, todo, url
    [
      "⚠ Too many requests.",
      { reason: "rate-limit", retryAfter: 90 },
      "Wait 2 minutes, then send your request again, or choose another AI model.",
      null,
    ],
    [
      "⚠ Too many requests.",
      { reason: "rate-limit", retryAfter: 1 },
      "Wait 1 second, then send your request again, or choose another AI model.",
      null,
    ],
    [
      "⚠ Too many requests.",
      { reason: "rate-limit", detail: "try again in 5 min" },
      "Wait 5 minutes, then send your request again, or choose another AI model.",
      null,
    ],
    ["⚠ Your Vintrel balance is used up.", { reason: "quota" }, "Buy credits, then send your request again.", null],
    ["⚠ Buy credits to go on with Vintrel AI.", { reason: "credits" }, "", null],
    [
      "⚠ The API key was refused.",
      { reason: "sign-in" },
      "Check the key in Settings › AI, then send your request again.",
      null,
    ],
    [
      "⚠ The local model server refused.",
      { reason: "sign-in" },
      "Check the local model server in Settings › AI, then send your request again.",
      null,
    ],
    [
      "⚠ Vintrel refused this.",
      { reason: "not-allowed", url: "http://example.com/x" },
      "Say it another way, then send it again.",
      null,
    ],
    [
      "⚠ The service is unavailable.",
      { reason: "network", url: "https://status.example.com" },
      "Wait a minute, then send your request again.",
      "https://status.example.com",
    ],
  ];
  it.each(rows)("%j %j", (text, record, todo, url) => {
    const w = wordFailure(text, record);
    expect([w.todo, w.url]).toEqual([todo, url]);
  });

  it("turns a Vintrel quota into credits and links the account", () => {
    const w = wordFailure("⚠ Your Vintrel balance is used up.", { reason: "quota" });
    expect(w.reason).toBe("credits");
    expect(failureLink(w)).toBe("credits");
    expect(failureLink(wordFailure("⚠ Sign in to Vintrel again.", { reason: "sign-in" }))).toBe("vintrel-sign-in");
    expect(failureLink(wordFailure("⚠ Your sign-in ended.", { reason: "sign-in" }))).toBeNull();
  });

  it("knows when the model was kept", () => {
    expect(keptModel(wordFailure("Model unchanged. The last build failed"))).toBe(true);
    expect(keptModel(wordFailure("This model changed in the meantime. Refresh and try again."))).toBe(true);
    expect(keptModel(wordFailure("502 Bad Gateway"))).toBe(false);
  });
});

describe("money and turnCost", () => {
  const rows: [number, string][] = [
    [0, "$0.00"],
    [0.4, "$0.00"],
    [Number.NaN, "$0.00"],
    [50, "< $0.0001"],
    [-50, "> -$0.0001"],
    [5000, "$0.0050"],
    [-5000, "-$0.0050"],
    [9999, "$0.0100"],
    [1234567, "$1.23"],
    [1234567890, "$1,234.57"],
    [-2500000, "-$2.50"],
  ];
  it.each(rows)("money(%s) is %s", (micros, text) => expect(money(micros)).toBe(text));

  it("words the cost of a change and of a request", () => {
    expect(turnCost(5000, 1234567, false)).toBe("This change used $0.0050 · Balance $1.23");
    expect(turnCost(5000, 1234567, true)).toBe("This request used $0.0050 · Balance $1.23");
  });
});
