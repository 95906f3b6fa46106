// The AI engine as the page sees it: the records of the two accounts, the engine's names and
// whether chat can send.
import type {
  AccountStatus,
  CopilotAuth as AuthStatus,
  AiProvider as Provider,
  TierView as Tier,
  TierList as Tiers,
} from "../api/records";
import type { SettingsView } from "../api/types";

export type {
  AccountStatus,
  CopilotAuth as AuthStatus,
  ModelChoice as CopilotModel,
  TierView as Tier,
  TierList as Tiers,
  AiProvider as Provider,
} from "../api/records";

export type EngineNeed = "starting" | "vintrel-sign-in" | "copilot-sign-in" | null;

export interface EngineView {
  settings: SettingsView | null;
  auth: AuthStatus | null;
  account: AccountStatus | null;
}

export function engineNeeds(state: EngineView): EngineNeed {
  const ai = state.settings?.ai;
  if (!state.settings || !ai) return "starting";
  if (ai.kind === "vintrel") return state.account?.signedIn ? null : "vintrel-sign-in";
  if (ai.kind === "copilot") return state.auth?.signedIn ? null : "copilot-sign-in";
  return null;
}

export const ENGINE_NAMES: Record<string, string> = {
  vintrel: "Vintrel AI",
  copilot: "GitHub Copilot",
  byok: "Your own API key",
  local: "A local model",
};

export function engineName(provider: Provider | null | undefined): string {
  return ENGINE_NAMES[provider?.kind ?? "vintrel"] ?? "Vintrel AI";
}

export function engineTitle(provider: Provider | null | undefined): string {
  return provider?.kind === "local" ? "Local models" : engineName(provider);
}

const SERVER_LABELS: Record<string, string> = {
  ollama: "Ollama",
  "lm-studio": "LM Studio",
  "foundry-local": "Foundry Local",
  "llama-cpp": "llama.cpp server",
  custom: "OpenAI-compatible server",
};

export function serverLabel(server: unknown, labels: Record<string, string> = {}): string {
  const key = typeof server === "string" ? server : "";
  return labels[key] ?? SERVER_LABELS[key] ?? "Local server";
}

export function connectionLabel(provider: Provider | null | undefined, labels: Record<string, string> = {}): string {
  if (provider?.kind === "byok") return `${String(provider.name ?? "")} · ${String(provider.model ?? "")}`;
  if (provider?.kind === "local") return `${serverLabel(provider.server, labels)} · ${String(provider.model ?? "")}`;
  return engineName(provider);
}

export function currentTier(tiers: Tiers | null | undefined, id: string | null | undefined): Tier | null {
  const list = tiers?.tiers ?? [];
  return list.find((t) => t.id === id) ?? list.find((t) => t.id === tiers?.default) ?? list[0] ?? null;
}

export function canStartTurn(account: AccountStatus | null, tier: Tier | null): boolean {
  if (!account?.signedIn) return true;
  if (typeof account.balanceMicros !== "number" || !tier || typeof tier.minStartMicros !== "number") return true;
  return account.balanceMicros >= tier.minStartMicros;
}
