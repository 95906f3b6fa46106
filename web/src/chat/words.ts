// How the page words a chat failure (what happened, what to do), money amounts and the engine's
// names. Everything here is a pure function of its arguments, so the tables can be tested alone.
import { STALE_EPOCH } from "../api/errors";
import { wordsIn } from "../api/sentence-words";
import { SENTENCES as S } from "../api/sentences";

export type FailureReason =
  | "other"
  | "changed"
  | "build"
  | "model"
  | "slow"
  | "sign-in"
  | "credits"
  | "suspended"
  | "update"
  | "quota"
  | "rate-limit"
  | "not-allowed"
  | "too-long"
  | "network";

export interface WordedFailure {
  reason: FailureReason | string;
  /** What happened. */
  said: string;
  /** What to do; may be empty. */
  todo: string;
  detail: string | null;
  /** Only https addresses. */
  url: string | null;
}

/** The failure record the back end keeps with a design's failure line. */
export interface FailureRecord {
  reason?: unknown;
  detail?: unknown;
  retryAfter?: unknown;
  url?: unknown;
}

export type FailureLink = "credits" | "support" | "update" | "vintrel-sign-in" | null;

// The back end's sentences the page tells apart, by their words (api/sentences.ts).
const COPILOT = wordsIn(S.copilotName);
const VINTREL = wordsIn(S.vintrelMaker);
const VINTREL_AI = wordsIn(S.vintrelName);
const OUTPUT_ALLOWANCE = wordsIn(S.outputAllowance);
const MODEL_UNUSABLE = wordsIn(S.modelUnusable, "start");
const NO_PICTURES = wordsIn(S.modelWithoutPictures);
const TOO_SLOW = wordsIn(S.tooSlow);
const NOTHING_DONE = wordsIn(S.nothingDone);
const VINTREL_SIGN_IN = wordsIn(S.vintrelSignedOut, "start");
const CREDITS = wordsIn(S.vintrelCredits);
// The credits sentence's first words alone: a sentence that already says so needs no todo.
const BUY_CREDITS = wordsIn({ sentence: S.vintrelCredits.sentence, words: [S.vintrelCredits.words[0]] });
const SUSPENDED = wordsIn(S.vintrelSuspended);
const UPDATE = wordsIn(S.vintrelUpdate, "start");
const API_KEY = wordsIn(S.byokKeyRefused);
const LOCAL_MODEL = wordsIn(S.localRefused);
const UNAVAILABLE = wordsIn(S.engineUnavailable);
const KEPT = wordsIn(S.editSuperseded);

const TODO = {
  again: "Send your request again.",
  build: "Send it again with more detail, such as which part to change or the sizes to use.",
  slow: "Ask for less at once, for example the main shapes first and the details next.",
  reword: "Send it again, or say it another way.",
  signIn: "Sign in again, then send your request again.",
  signInVintrel: "Sign in to Vintrel, then send your request again.",
  checkKey: "Check the key in Settings › AI, then send your request again.",
  checkLocal: "Check the local model server in Settings › AI, then send your request again.",
  credits: "Buy credits, then send your request again.",
  quotaCopilot: "Choose an AI model your plan includes, or check your Copilot plan.",
  quota: "Check your account with your AI provider, or choose another AI in Settings › AI.",
  notAllowedCopilot: "Choose another AI model, or ask whoever manages your Copilot plan.",
  notAllowedVintrel: "Say it another way, then send it again.",
  notAllowed: "Check your AI provider’s settings, or choose another AI in Settings › AI.",
  tooLongCopilot: "Choose an AI model with a larger context, or ask for less at once.",
  tooLong: "Ask for less at once, or start a new design for a fresh conversation.",
  service: "Wait a minute, then send your request again.",
  connection: "Check your internet connection, then send your request again.",
  other: "Send your request again when you’re ready.",
};

const rateTodo = (time: string) => `Wait ${time}, then send your request again, or choose another AI model.`;

const SERVICE = /\b50[0234]\b|service unavailable|bad gateway|gateway timeout|internal server error|overloaded/i;
const CONNECTION = new RegExp(
  [
    "fetch failed",
    "network",
    "econn(reset|refused|aborted)",
    "etimedout",
    "enotfound",
    "eai_again",
    "enetunreach",
    "getaddrinfo",
    "socket hang up",
    "connection( (was|has been))? (lost|closed|reset|refused|dropped|interrupted)",
    "connection error",
    "channel closed",
    "disconnected",
    "offline",
    "could not (reach|connect)",
    "unable to connect",
    "failed to get response",
    "transient (api )?error",
    "premature close",
    "stream (ended|closed)",
    "broken pipe",
  ].join("|"),
  "i",
);
const TIME = /timed out|time out|timeout|time-out/i;

interface PatternRow {
  reason: FailureReason;
  match: RegExp;
  said: (copilot: boolean) => string;
  todo: (copilot: boolean, text: string) => string;
}

// First row that matches wins; the order matters (a 401 about quota is still a sign-in).
const PATTERNS: PatternRow[] = [
  {
    reason: "sign-in",
    match:
      /sign in to github copilot|sign in to vintrel|(sign-in|signin) (has )?(expired|ran out|ended)|signed out|not signed in|not logged in|not authenticated|unauthori[sz]ed|\b401\b|bad credentials|(token|credentials?) (is |are |has |have |was )?(been )?(expired|invalid|revoked)|authentication (failed|required|error)|reauthenticate/i,
    said: (c) =>
      c
        ? "Your GitHub sign-in has ended, so Copilot couldn’t finish."
        : "Your sign-in has ended, so the AI couldn’t finish.",
    todo: () => TODO.signIn,
  },
  {
    reason: "quota",
    match:
      /premium requests?|quota|billing|monthly (limit|allowance)|(usage|spending|budget) limit|out of (copilot )?(requests|credits)|insufficient credits/i,
    said: (c) =>
      c ? "You’ve used up your Copilot requests for now." : "Your AI account has run out of quota or credit.",
    todo: (c) => (c ? TODO.quotaCopilot : TODO.quota),
  },
  {
    reason: "rate-limit",
    match: /rate[ _-]?limit|too many requests|\b429\b|slow down/i,
    said: (c) => `${c ? "Copilot" : "The AI"} is getting too many requests right now.`,
    todo: (_c, text) => rateTodo(waitFromText(text) ?? "a minute"),
  },
  {
    reason: "not-allowed",
    match:
      /\b403\b|forbidden|not (enabled|allowed|permitted)|not available (for|in|on|to)|disabled (by|for)|by your (organization|enterprise)|polic(y|ies)/i,
    said: (c) =>
      c ? "Your Copilot plan or organization doesn’t allow this request." : "Your AI provider refused this request.",
    todo: (c) => (c ? TODO.notAllowedCopilot : TODO.notAllowed),
  },
  {
    reason: "too-long",
    match:
      /context (window|length|limit)|too (long|large) for (the|this) (ai )?model|maximum context|(prompt|request|input) is too (long|large)|token limit|too many tokens/i,
    said: () => "The conversation has grown too long for this AI model.",
    todo: (c) => (c ? TODO.tooLongCopilot : TODO.tooLong),
  },
  {
    reason: "network",
    match: SERVICE,
    said: (c) =>
      c ? "Copilot’s service is having trouble right now." : "The AI’s service is having trouble right now.",
    todo: () => TODO.service,
  },
  {
    reason: "network",
    match: CONNECTION,
    said: (c) =>
      c
        ? "The connection to Copilot was lost before it finished."
        : "The connection to the AI was lost before it finished.",
    todo: () => TODO.connection,
  },
  {
    reason: "network",
    match: TIME,
    said: (c) => `${c ? "Copilot" : "The AI"} didn’t answer in time.`,
    todo: () => TODO.connection,
  },
];

const UNITS: Record<string, "second" | "minute" | "hour"> = {
  seconds: "second",
  second: "second",
  s: "second",
  minutes: "minute",
  minute: "minute",
  min: "minute",
  hours: "hour",
  hour: "hour",
  h: "hour",
};

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;

/** The first "try again in {n} {unit}" or "wait {n} {unit}" of a text, as "30 seconds". */
export function waitFromText(text: string): string | null {
  const m = /(?:try again in|wait)\s+(?:about\s+)?(\d+)\s*(seconds?|minutes?|hours?|min|s|h)\b/i.exec(text);
  if (!m) return null;
  return plural(Number(m[1]), UNITS[m[2]!.toLowerCase()]!);
}

/** A retry time in seconds as "{n} second(s)" under a minute, else whole minutes. */
export function waitFromSeconds(seconds: number): string {
  const s = Math.max(1, Math.round(seconds));
  return s < 60 ? plural(s, "second") : plural(Math.max(1, Math.round(s / 60)), "minute");
}

function withStop(text: string): string {
  return /[.!?:)]$/.test(text) ? text : `${text}.`;
}

const clean = (text: string) => text.replace(/^\s*⚠\s*/, "").trim();

function wordText(raw: string): WordedFailure {
  const text = clean(raw);
  const plain = (reason: FailureReason, todo = ""): WordedFailure => ({
    reason,
    said: withStop(text),
    todo,
    detail: null,
    url: null,
  });
  if (text === "")
    return { reason: "other", said: "The AI stopped without saying why.", todo: TODO.again, detail: null, url: null };
  if (text === STALE_EPOCH) return plain("changed");
  if (text.startsWith(S.buildFailed.words[0])) return plain("build", TODO.build);
  if (OUTPUT_ALLOWANCE.test(text)) return plain("other");
  if (MODEL_UNUSABLE.test(text) || NO_PICTURES.test(text)) return plain("model");
  if (TOO_SLOW.test(text)) return plain("slow", TODO.slow);
  if (NOTHING_DONE.test(text)) return plain("other", TODO.reword);
  if (VINTREL_SIGN_IN.test(text)) return plain("sign-in");
  if (CREDITS.test(text)) return plain("credits");
  if (SUSPENDED.test(text)) return plain("suspended");
  if (UPDATE.test(text) && VINTREL_AI.test(text)) return plain("update");
  const copilot = COPILOT.test(text);
  for (const row of PATTERNS) {
    if (!row.match.test(text)) continue;
    return { reason: row.reason, said: row.said(copilot), todo: row.todo(copilot, text), detail: text, url: null };
  }
  return { reason: "other", said: withStop(text), todo: TODO.other, detail: text, url: null };
}

function signInTodo(said: string): string {
  if (VINTREL.test(said)) return TODO.signInVintrel;
  if (API_KEY.test(said)) return TODO.checkKey;
  if (LOCAL_MODEL.test(said)) return TODO.checkLocal;
  return TODO.signIn;
}

/** Words a failure; with the record of the design's failure line its reason decides. */
export function wordFailure(text: string, failure?: FailureRecord | null): WordedFailure {
  if (!failure || typeof failure !== "object") return wordText(text);
  const stripped = clean(text);
  const said = stripped === "" ? "The AI stopped without saying why." : withStop(stripped);
  const detail = typeof failure.detail === "string" && failure.detail.trim() !== "" ? failure.detail.trim() : null;
  const url = typeof failure.url === "string" && failure.url.startsWith("https://") ? failure.url : null;
  const reason = typeof failure.reason === "string" ? failure.reason : "other";
  const copilot = COPILOT.test(said);
  const out = (r: string, todo: string): WordedFailure => ({ reason: r, said, todo, detail, url });
  const creditsTodo = BUY_CREDITS.test(said) ? "" : TODO.credits;
  switch (reason) {
    case "sign-in":
      return out(reason, signInTodo(said));
    case "quota":
      if (VINTREL.test(said)) return out("credits", creditsTodo);
      return out(reason, copilot ? TODO.quotaCopilot : TODO.quota);
    case "credits":
      return out(reason, creditsTodo);
    case "suspended":
    case "update":
      return out(reason, "");
    case "rate-limit": {
      const after =
        typeof failure.retryAfter === "number" && Number.isFinite(failure.retryAfter) ? failure.retryAfter : null;
      const time =
        after !== null ? waitFromSeconds(after) : (waitFromText(said) ?? waitFromText(detail ?? "") ?? "a minute");
      return out(reason, rateTodo(time));
    }
    case "not-allowed":
      return out(
        reason,
        copilot ? TODO.notAllowedCopilot : VINTREL.test(said) ? TODO.notAllowedVintrel : TODO.notAllowed,
      );
    case "too-long":
      return out(reason, copilot ? TODO.tooLongCopilot : TODO.tooLong);
    case "network":
      return out(reason, SERVICE.test(said) || UNAVAILABLE.test(said) ? TODO.service : TODO.connection);
    default: {
      const worded = wordText(text);
      return { ...worded, reason, detail, url };
    }
  }
}

/** Whether the sentence says the model was left as it was. */
export function keptModel(worded: WordedFailure): boolean {
  return KEPT.test(worded.said) || worded.reason === "changed";
}

/** The page a failure's action leads to, if any. */
export function failureLink(worded: WordedFailure): FailureLink {
  switch (worded.reason) {
    case "credits":
      return "credits";
    case "suspended":
      return "support";
    case "update":
      return "update";
    case "sign-in":
      return VINTREL.test(worded.said) ? "vintrel-sign-in" : null;
    default:
      return null;
  }
}

// ---- money ---------------------------------------------------------------------------------

const DOLLARS = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** An amount in millionths of a dollar: "$0.0050", "$1.23", "< $0.0001". */
export function money(micros: number | null | undefined): string {
  if (typeof micros !== "number" || !Number.isFinite(micros) || Math.round(micros) === 0) return "$0.00";
  const size = Math.abs(micros);
  const sign = micros < 0 ? "-" : "";
  if (size < 100) return micros < 0 ? "> -$0.0001" : "< $0.0001";
  if (size < 10000) return `${sign}$0.${String(Math.round(size / 100)).padStart(4, "0")}`;
  return `${sign}$${DOLLARS.format(size / 1e6)}`;
}

export function turnCost(charged: number, balance: number | null | undefined, isRequest: boolean): string {
  return `This ${isRequest ? "request" : "change"} used ${money(charged)} · Balance ${money(balance)}`;
}
