// The engine picker beside Send, and the Copilot model picker it shares with Settings.
import type { ByokRow } from "../api/records";
import { tipAttributes } from "../controls/tooltip";
import { usePage, useWorkbench } from "../workbench/context";
import { connectionLabel, currentTier, type CopilotModel, type Provider } from "./engine";

const CATEGORIES: [string, string][] = [
  ["powerful", "Most capable"],
  ["versatile", "Balanced"],
  ["lightweight", "Fast"],
];

export const EFFORT_NAMES: Record<string, string> = {
  none: "None",
  low: "Low",
  medium: "Medium",
  high: "High",
  xhigh: "Extra high",
  max: "Max",
};

const effortName = (e: string) => EFFORT_NAMES[e] ?? e;

/** The model as its option reads: name, "· included" or "· 2×", "· no images". */
export function modelDescription(m: CopilotModel): string {
  let out = m.name || m.id;
  if (m.multiplier === 0) out += " · included";
  else if (typeof m.multiplier === "number" && m.multiplier !== 1) out += ` · ${m.multiplier}×`;
  if (m.vision === false) out += " · no images";
  return out;
}

/** The models in the picker's groups and order. */
export function modelGroups(models: readonly CopilotModel[]): { label: string; models: CopilotModel[] }[] {
  const rest = models.filter((m) => m.id !== "auto");
  const known = new Set(CATEGORIES.map(([c]) => c));
  const groups = CATEGORIES.map(([c, label]) => ({ label, models: rest.filter((m) => m.category === c) }));
  groups.push({ label: "Other models", models: rest.filter((m) => !known.has(m.category ?? "")) });
  return groups.filter((g) => g.models.length > 0);
}

export function ModelPicker({ disabled }: { disabled?: boolean }) {
  const { chat } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const models = useWorkbench((s) => s.models);
  const ai = settings?.ai;
  const chosen = (ai?.kind === "copilot" ? ai.model : settings?.model) as string | null | undefined;
  const chosenEffort = (ai?.kind === "copilot" ? ai.effort : settings?.effort) as string | null | undefined;
  const model = chosen ? models?.find((m) => m.id === chosen) : undefined;
  const description = model ? modelDescription(model) : chosen || "Auto";
  const efforts = model?.efforts ?? [];
  const effort = chosenEffort && efforts.includes(chosenEffort) ? chosenEffort : null;
  return (
    <span className="model-picker">
      <select
        aria-label="AI model"
        disabled={disabled}
        value={chosen ?? ""}
        {...tipAttributes(`AI model: ${description}. The Copilot model that designs and edits your models.`)}
        onChange={(e) => void chat.chooseCopilotModel(e.target.value || null, null)}
      >
        <option value="">Auto (Copilot picks)</option>
        {models ? (
          <>
            {chosen && !model ? <option value={chosen}>{`${chosen} (unavailable)`}</option> : null}
            {modelGroups(models).map((g) => (
              <optgroup key={g.label} label={g.label}>
                {g.models.map((m) => (
                  <option key={m.id} value={m.id}>
                    {modelDescription(m)}
                  </option>
                ))}
              </optgroup>
            ))}
          </>
        ) : chosen ? (
          <option value={chosen}>{chosen}</option>
        ) : null}
      </select>
      {efforts.length ? (
        <select
          aria-label="Reasoning effort"
          disabled={disabled}
          value={effort ?? ""}
          {...tipAttributes(
            "Reasoning effort: how long the model thinks before each step. Higher is slower and can use more of your plan.",
          )}
          onChange={(e) => void chat.chooseCopilotModel(chosen ?? null, e.target.value || null)}
        >
          <option value="">
            {model?.defaultEffort ? `Effort: ${effortName(model.defaultEffort)} (default)` : "Effort: default"}
          </option>
          {efforts.map((l) => (
            <option key={l} value={l}>{`Effort: ${effortName(l)}`}</option>
          ))}
        </select>
      ) : null}
    </span>
  );
}

/** A connection as `set_provider` takes it: its record without `hasKey`. */
export function connectionRecord(c: ByokRow): Provider {
  const { hasKey: _omit, ...rest } = c;
  return { ...rest, kind: "byok" };
}

export function EnginePicker() {
  const { chat } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const tiers = useWorkbench((s) => s.tiers);
  const busy = useWorkbench((s) => s.job !== null || s.queued > 0);
  const ai = settings?.ai;
  if (!ai) return null;
  if (ai.kind === "copilot")
    return (
      <span className="chat-engine">
        <ModelPicker disabled={busy} />
      </span>
    );
  if (ai.kind === "byok") {
    const list = settings?.byok ?? [];
    const current: ByokRow[] = list.some((c) => c.name === ai.name) ? list : [{ ...ai, hasKey: false }, ...list];
    return (
      <span className="chat-engine">
        <select
          aria-label="Your connection"
          value={String(ai.name ?? "")}
          disabled={busy}
          {...tipAttributes(`Your own API key: ${connectionLabel(ai)}`)}
          onChange={(e) => {
            const c = current.find((x) => x.name === e.target.value);
            if (c) void chat.chooseProvider(connectionRecord(c));
          }}
        >
          {current.map((c) => (
            <option
              key={String(c.name)}
              value={String(c.name)}
            >{`${String(c.name)} · ${String(c.model ?? "")}`}</option>
          ))}
        </select>
      </span>
    );
  }
  if (ai.kind === "local") {
    const label = connectionLabel(ai);
    return (
      <span className="chat-engine local" {...tipAttributes(`A local model on this computer: ${label}`)}>
        {label}
      </span>
    );
  }
  const list = tiers?.tiers ?? [];
  const tier = currentTier(tiers, (ai.tier as string) ?? (settings?.tier as string));
  return (
    <span className="chat-engine">
      <select
        aria-label="Vintrel AI tier"
        value={tier?.id ?? ""}
        aria-disabled={busy || list.length === 0 || undefined}
        {...tipAttributes(tier ? `Vintrel AI · ${tier.name ?? tier.id}: ${tier.description ?? ""}` : "Vintrel AI")}
        onChange={(e) => {
          if (busy || list.length === 0) return;
          void chat.setTier(e.target.value);
        }}
      >
        {list.length === 0 ? <option value="">Vintrel AI</option> : null}
        {list.map((t) => (
          <option key={t.id} value={t.id} title={t.description}>{`Vintrel AI · ${t.name ?? t.id}`}</option>
        ))}
      </select>
    </span>
  );
}
