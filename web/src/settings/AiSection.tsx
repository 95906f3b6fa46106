// The AI section of Settings: the engine that runs the chat, the Vintrel tiers, the Copilot model
// row, the own-key connections and the local model servers.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { errorText } from "../api/errors";
import type { ByokPreset, ByokRow, DetectedServer, LocalPreset, LocalServer } from "../api/records";
import type { SettingsView } from "../api/types";
import { CopilotCard, VintrelCard } from "../chat/AccountCards";
import { connectionRecord, ModelPicker } from "../chat/EnginePicker";
import { connectionLabel, currentTier, engineName, serverLabel, type Provider } from "../chat/engine";
import { usePage, useWorkbench } from "../workbench/context";

export type { ByokPreset, LocalPreset } from "../api/records";
export interface Connection {
  name: string;
  preset?: string | null;
  type: string;
  baseUrl: string;
  wireApi: string;
  azureApiVersion?: string | null;
  model: string;
  hasKey?: boolean;
  [key: string]: unknown;
}

const ENGINES = [
  { id: "vintrel", name: "Vintrel AI", hint: "Paid from your Vintrel credits; each change shows what it used." },
  { id: "copilot", name: "GitHub Copilot", hint: "Your GitHub Copilot plan, with its models." },
  {
    id: "byok",
    name: "Your own API key",
    hint: "OpenAI, Azure OpenAI, Microsoft Foundry, Anthropic or another OpenAI-compatible service, billed by them.",
  },
  {
    id: "local",
    name: "A local model",
    hint: "Ollama, LM Studio, Foundry Local or a llama.cpp server on this computer.",
  },
] as const;

export const WIRE_NAMES: Record<string, string> = { responses: "Responses API", completions: "Chat Completions API" };
export const KEY_NOTE =
  "The key is kept in the system keyring. Requests go straight to your provider, which bills you for them.";

/** The preset's id, made unique against the names taken (any case) by "-2", "-3", …. */
export function proposedName(id: string, taken: readonly string[]): string {
  const names = new Set(taken.map((n) => n.toLowerCase()));
  if (!names.has(id.toLowerCase())) return id;
  for (let n = 2; ; n++) if (!names.has(`${id}-${n}`.toLowerCase())) return `${id}-${n}`;
}

/** Whether the form needs a key typed before it can test or save. */
export function keyMissing(form: Connection, typedKey: string, connections: readonly ByokRow[]): boolean {
  if (form.preset === "custom" || typedKey.trim() !== "") return false;
  return !connections.some((c) => c.name === form.name && c.hasKey);
}

const connectionsOf = (settings: SettingsView | null): ByokRow[] => settings?.byok ?? [];

function formFromPreset(preset: ByokPreset, taken: readonly string[]): Connection {
  return {
    name: proposedName(preset.id, taken),
    preset: preset.id,
    type: preset.type,
    baseUrl: preset.baseUrl,
    wireApi: preset.wireApi || "completions",
    azureApiVersion: preset.azureApiVersion ?? null,
    model: preset.model,
  };
}

export function ConnectionForm({
  presets,
  editing,
  onClose,
}: {
  presets: ByokPreset[];
  editing: ByokRow | null;
  onClose: () => void;
}) {
  const { client, workbench } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const connections = connectionsOf(settings);
  const [form, setForm] = useState<Connection>(() => {
    if (editing) {
      const { hasKey: _k, ...rest } = editing;
      return { ...rest } as Connection;
    }
    const first = presets[0];
    return first
      ? formFromPreset(
          first,
          connections.map((c) => c.name),
        )
      : { name: "", preset: "custom", type: "openai", baseUrl: "", wireApi: "completions", model: "" };
  });
  const [key, setKey] = useState("");
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const preset = presets.find((p) => p.id === form.preset);
  const stored = connections.some((c) => c.name === form.name && c.hasKey);
  const blocked = running || keyMissing(form, key, connections);
  const deployment = form.type === "azure" || form.preset === "foundry";
  const field = (name: keyof Connection) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [name]: e.target.value }));
  const typed = key.trim() === "" ? null : key;

  const run = async (work: () => Promise<void>) => {
    if (blocked) return;
    setRunning(true);
    setStatus(null);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  return (
    <form
      className="connection-form"
      aria-label={editing ? `Change ${editing.name}` : "Add a connection"}
      onSubmit={(e) => e.preventDefault()}
    >
      <h4>{editing ? `Change ${editing.name}` : "Add a connection"}</h4>
      {!editing ? (
        <label>
          Provider
          <select
            value={form.preset ?? ""}
            onChange={(e) => {
              const p = presets.find((x) => x.id === e.target.value);
              if (p)
                setForm(
                  formFromPreset(
                    p,
                    connections.map((c) => c.name),
                  ),
                );
            }}
          >
            {presets.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <label>
        Name
        <input value={form.name} maxLength={64} readOnly={!!editing} onChange={field("name")} />
      </label>
      {preset?.help ? <p className="settings-note">{preset.help}</p> : null}
      <label>
        Endpoint
        <input value={form.baseUrl} onChange={field("baseUrl")} />
      </label>
      <label>
        {deployment ? "Deployment" : "Model"}
        <input value={form.model} onChange={field("model")} />
      </label>
      {form.type !== "anthropic" ? (
        <label>
          API
          <select value={form.wireApi || "completions"} onChange={field("wireApi")}>
            {Object.entries(WIRE_NAMES).map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <label>
        API key
        <input
          type="password"
          autoComplete="off"
          value={key}
          placeholder={stored ? "Saved (type to replace it)" : undefined}
          onChange={(e) => setKey(e.target.value)}
        />
      </label>
      <p className="settings-note">{KEY_NOTE}</p>
      <div className="settings-actions">
        <button
          type="button"
          aria-disabled={blocked || undefined}
          onClick={() => void run(async () => setStatus(await client.testByok(form, typed)))}
        >
          Test the connection
        </button>
        <button
          type="button"
          className="primary"
          aria-disabled={blocked || undefined}
          onClick={() =>
            void run(async () => {
              workbench.setSettings(await client.saveByok(form, typed, true));
              onClose();
            })
          }
        >
          {editing ? "Save and use it" : "Add and use it"}
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        {running ? <span className="spinner" aria-hidden="true" /> : null}
      </div>
      {status ? (
        <p className="settings-ok" role="status">
          {status}
        </p>
      ) : null}
      {error ? (
        <p className="settings-error" role="alert">
          {error}
        </p>
      ) : null}
    </form>
  );
}

function Connections({ presets, locked }: { presets: ByokPreset[]; locked: boolean }) {
  const { client, chat, workbench } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const list = connectionsOf(settings);
  const ai = settings?.ai;
  const [form, setForm] = useState<{ editing: ByokRow | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const open = form ?? (list.length === 0 ? { editing: null } : null);
  const label = (c: ByokRow) => presets.find((p) => p.id === c.preset)?.label ?? c.type;
  return (
    <div className="connections">
      {list.length ? (
        <ul className="connection-list" aria-label="Your connections">
          {list.map((c) => {
            const inUse = ai?.kind === "byok" && ai.name === c.name;
            return (
              <li key={c.name}>
                <span className="choice-name">{c.name}</span>
                {inUse ? <span className="badge-text">In use</span> : null}
                <small>
                  {`${label(c)} · ${c.model}`}
                  {c.hasKey ? "" : " · no key saved"}
                </small>
                <span className="settings-actions">
                  {!inUse ? (
                    <button
                      type="button"
                      aria-disabled={locked || undefined}
                      onClick={() => !locked && void chat.chooseProvider(connectionRecord(c))}
                    >
                      Use
                    </button>
                  ) : null}
                  <button type="button" onClick={() => setForm({ editing: c })}>
                    Change
                  </button>
                  <button
                    type="button"
                    aria-label={`Remove ${c.name}`}
                    aria-disabled={locked || undefined}
                    onClick={async () => {
                      if (locked) return;
                      setError(null);
                      try {
                        workbench.setSettings(await client.removeByok(c.name));
                      } catch (e) {
                        setError(errorText(e));
                      }
                    }}
                  >
                    Remove
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      ) : null}
      {error ? (
        <p className="settings-error" role="alert">
          {error}
        </p>
      ) : null}
      {open ? (
        <ConnectionForm
          key={open.editing?.name ?? "new"}
          presets={presets}
          editing={open.editing}
          onClose={() => setForm(null)}
        />
      ) : (
        <button type="button" onClick={() => setForm({ editing: null })}>
          Add a connection
        </button>
      )}
    </div>
  );
}

function LocalServers({ presets, locked }: { presets: LocalPreset[]; locked: boolean }) {
  const { client, chat } = usePage();
  const ai = useWorkbench((s) => s.settings?.ai);
  const [found, setFound] = useState<DetectedServer[] | null>(null);
  const [own, setOwn] = useState(false);
  const [server, setServer] = useState(presets[0]?.server ?? "custom");
  const [address, setAddress] = useState(presets[0]?.baseUrl ?? "");
  const [model, setModel] = useState("");
  const [failed, setFailed] = useState("");
  const labels = Object.fromEntries(presets.map((p) => [p.server, p.label]));
  const look = () => {
    setFound(null);
    setFailed("");
    // A failed search counts as none found, with the back end's sentence beside it.
    client.detectLocalModels().then(
      (list) => setFound(list),
      (error) => {
        setFound([]);
        setFailed(errorText(error));
      },
    );
  };
  useEffect(look, [client]);
  const use = (p: Provider) => !locked && void chat.chooseProvider(p);
  return (
    <div className="local-servers">
      {ai?.kind === "local" ? <p>{`In use: ${connectionLabel(ai, labels)}`}</p> : null}
      {found === null ? (
        <p className="settings-note">Looking for model servers on this computer…</p>
      ) : found.length === 0 ? (
        <p className="settings-note">
          No model server answered. Start Ollama, LM Studio, Foundry Local or a llama.cpp server, then look again.
          {failed ? <span role="alert">{` ${failed}`}</span> : null}
        </p>
      ) : (
        <ul className="connection-list" aria-label="Models on this computer">
          {found.flatMap((s) =>
            s.models.map((m) => {
              const inUse = ai?.kind === "local" && ai.baseUrl === s.baseUrl && ai.model === m;
              return (
                <li key={`${s.baseUrl} ${m}`}>
                  <span className="choice-name">{m}</span>
                  {inUse ? <span className="badge-text">In use</span> : null}
                  <small>{s.label || serverLabel(s.server, labels)}</small>
                  <button
                    type="button"
                    aria-disabled={locked || undefined}
                    onClick={() => use({ kind: "local", server: s.server, baseUrl: s.baseUrl, model: m })}
                  >
                    Use
                  </button>
                </li>
              );
            }),
          )}
        </ul>
      )}
      <div className="settings-actions">
        <button type="button" onClick={look}>
          Look again
        </button>
        <button type="button" aria-expanded={own} onClick={() => setOwn((o) => !o)}>
          Enter a server yourself
        </button>
      </div>
      {own ? (
        <form className="connection-form" aria-label="A model server" onSubmit={(e) => e.preventDefault()}>
          <label>
            Server
            <select
              value={server}
              onChange={(e) => {
                setServer(e.target.value as LocalServer);
                const p = presets.find((x) => x.server === e.target.value);
                if (p) setAddress(p.baseUrl);
              }}
            >
              {presets.map((p) => (
                <option key={p.server} value={p.server}>
                  {p.label}
                </option>
              ))}
              <option value="custom">Another OpenAI-compatible server</option>
            </select>
          </label>
          <label>
            Address
            <input value={address} onChange={(e) => setAddress(e.target.value)} />
          </label>
          <label>
            Model
            <input value={model} onChange={(e) => setModel(e.target.value)} />
          </label>
          <button
            type="button"
            className="primary"
            aria-disabled={locked || !model.trim() || !address.trim() || undefined}
            onClick={() => {
              if (!model.trim() || !address.trim()) return;
              use({ kind: "local", server, baseUrl: address.trim(), model: model.trim() });
            }}
          >
            Use this model
          </button>
        </form>
      ) : null}
      <p className="settings-note">
        Most local models don’t read pictures, so pictures you attach aren’t sent to them.
      </p>
    </div>
  );
}

export function AiSection() {
  const { client, chat } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const auth = useWorkbench((s) => s.auth);
  const tiers = useWorkbench((s) => s.tiers);
  const { tiersError } = useStore(chat.extra);
  const locked = useWorkbench((s) => s.job?.kind === "chat");
  const ai = settings?.ai;
  const [radio, setRadio] = useState<string>(ai?.kind ?? "vintrel");
  const [presets, setPresets] = useState<{ byok: ByokPreset[]; local: LocalPreset[] }>({ byok: [], local: [] });

  useEffect(() => {
    let live = true;
    client.aiPresets().then(
      (p) =>
        live &&
        setPresets({
          byok: (Array.isArray(p?.byok) ? p.byok : []) as ByokPreset[],
          local: (Array.isArray(p?.local) ? p.local : []) as LocalPreset[],
        }),
      () => {},
    );
    if (auth === null) void chat.loadCopilotStatus();
    // A tier list that could not be read at start is asked for again when the section opens.
    if (!tiers) void chat.loadTiers();
    return () => {
      live = false;
    };
  }, [client]);

  useEffect(() => {
    if (ai?.kind) setRadio(ai.kind);
  }, [ai?.kind]);

  const choose = async (kind: string) => {
    if (locked) return;
    setRadio(kind);
    if (kind === "vintrel")
      await chat.chooseProvider({ kind, tier: (ai?.kind === "vintrel" ? ai.tier : settings?.tier) ?? "balanced" });
    else if (kind === "copilot")
      await chat.chooseProvider({ kind, model: settings?.model ?? undefined, effort: settings?.effort ?? undefined });
    else if (kind === "byok") {
      const list = connectionsOf(settings);
      const pick = list.find((c) => c.hasKey) ?? list[0];
      if (pick) await chat.chooseProvider(connectionRecord(pick));
    } else if (kind === "local" && settings?.local) {
      await chat.chooseProvider({ ...settings.local, kind: "local" });
    }
  };

  const tier = currentTier(tiers, (ai?.kind === "vintrel" ? (ai.tier as string) : null) ?? (settings?.tier as string));

  return (
    <>
      <VintrelCard />
      <fieldset className="settings-radios engines">
        <legend>Chat runs on</legend>
        {ENGINES.map((e) => (
          <div key={e.id} className="engine-choice">
            <label>
              <input
                type="radio"
                name="engine"
                checked={radio === e.id}
                aria-disabled={locked || undefined}
                onChange={() => void choose(e.id)}
              />
              <span className="choice-name">{e.name}</span>
              <small>{e.hint}</small>
            </label>
            {radio === e.id ? (
              <div className="engine-details">
                {e.id === "vintrel" ? (
                  tiers?.tiers?.length ? (
                    <fieldset className="settings-radios">
                      <legend>Vintrel AI tier</legend>
                      {tiers.tiers.map((t) => (
                        <label key={t.id}>
                          <input
                            type="radio"
                            name="tier"
                            checked={tier?.id === t.id}
                            aria-disabled={locked || undefined}
                            onChange={() => !locked && void chat.chooseVintrelTier(t.id)}
                          />
                          <span className="choice-name">{t.name ?? t.id}</span>
                          {t.description ? <small>{t.description}</small> : null}
                        </label>
                      ))}
                    </fieldset>
                  ) : tiersError ? (
                    <p className="settings-note" role="alert">
                      {tiersError}
                    </p>
                  ) : (
                    <p className="settings-note">Loading Vintrel AI’s tiers…</p>
                  )
                ) : null}
                {e.id === "copilot" ? (
                  <>
                    <CopilotCard />
                    {auth?.signedIn ? (
                      <div className="settings-row">
                        <h4>AI model</h4>
                        <p className="settings-note">
                          The model Copilot designs with, and how long it thinks. Auto lets Copilot choose.
                        </p>
                        <ModelPicker disabled={locked} />
                        <p className="settings-note">
                          Missing an AI model?{" "}
                          <button type="button" className="link" onClick={() => void chat.loadModels(true)}>
                            Refresh the list
                          </button>
                        </p>
                      </div>
                    ) : null}
                  </>
                ) : null}
                {e.id === "byok" ? <Connections presets={presets.byok} locked={locked} /> : null}
                {e.id === "local" ? <LocalServers presets={presets.local} locked={locked} /> : null}
              </div>
            ) : null}
          </div>
        ))}
      </fieldset>
      {ai && radio !== ai.kind ? (
        <p className="settings-note strong">{`Chat runs on ${engineName(ai)} until this is set up.`}</p>
      ) : null}
    </>
  );
}
