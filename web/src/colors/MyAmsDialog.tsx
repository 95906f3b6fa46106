// The My AMS dialog: the trays loaded in the printer (units A to D and the external spool), and
// matching the design's colours to them.
import "./colors.css";
import { useMemo, useState } from "react";
import { useStore } from "zustand";
import { Choice } from "../controls/Choice";
import { ColorPicker } from "../controls/ColorPicker";
import { Dialog } from "../controls/Dialog";
import { tipAttributes } from "../controls/tooltip";
import { colorUses } from "../recipe/palette";
import {
  applyTrays,
  deltaE,
  distanceCategory,
  FILAMENT_CATALOGUE,
  MATERIALS,
  matchTrays,
  normalizeColorText,
  trayLabel,
  trayList,
  type Ams,
  type Tray,
} from "../recipe/filament";
import { jsonEqual } from "../recipe/json";
import { effectivePalette } from "../recipe/types";
import { usePage, useWorkbench } from "../workbench/context";
import { editBlocker } from "../workbench/pipeline";

export const AMS_TEXTS = {
  title: "My AMS",
  show: "Show",
  trays: "Trays",
  traysTip: "What’s loaded in your AMS",
  match: "Match this model",
  matchTip: "Snap the model’s colors to your trays and order its slots like them",
  unit: (l: string) => `AMS ${l}`,
  remove: (l: string) => `Remove AMS ${l}`,
  removeTip: "Remove this unit (later units move up)",
  add: (l: string) => `Add AMS ${l}`,
  external: "External spool",
  loadedCount: (n: number) => `${n} tray${n === 1 ? "" : "s"} loaded. `,
  saved:
    "Saved on this computer. Bambu Studio syncs loaded trays in this order: A1–A4, B1–B4, …, then the external spool.",
  trayLabel: (key: string, d: string | null) => (d ? `Tray ${key}: ${d}` : `Tray ${key}: empty`),
  trayTip: (key: string, d: string | null, color?: string) => (d ? `${key}: ${d} (${color})` : `${key}: empty`),
  empty: "Empty",
  loaded: "Loaded",
  emptyText: "Empty. Tick Loaded when a spool sits here; empty trays get no filament slot.",
  noDesign: "Open a model to match its colors.",
  noTrays: "Tell Quillmere which filaments are loaded first.",
  setUp: "Set up trays",
  intro:
    "Each color takes the filament of the tray you choose, and the slots follow your trays, so after Sync filaments from AMS in Bambu Studio every part prints from the tray shown.",
  keep: "Keep this color",
  keepSlots: "Keep slot numbers equal to tray numbers (unused trays get spare slots)",
  warnings: "Matching warnings",
  tooFew: (n: number, m: number) =>
    `This model uses ${n} colors but ${m} ${m === 1 ? "tray is" : "trays are"} loaded: load more or recolor some parts.`,
  otherMaterial: (name: string, material: string, key: string, tray: string) =>
    `“${name}” is ${material}, but tray ${key} holds ${tray}.`,
  keepsColor: (name: string, key: string, d: string, e: number) =>
    `“${name}” keeps its color: no loaded filament is close (nearest: ${key} ${d}, ΔE ${e}).`,
  already: "The colors already match your trays",
  apply: "Apply",
  cancel: "Cancel",
  label: "Match colors to my AMS",
} as const;

const DEFAULT_TRAY: Tray = { color: "#FFFFFF", material: "PLA", name: "Jade White" };
const LETTERS = "ABCD";

/** The AMS with a unit removed: later units move up and take the earlier letters. */
export function withoutUnit(ams: Ams, unit: number): Ams {
  return { ...ams, units: ams.units.filter((_, i) => i !== unit) };
}

function trayDescription(tray: Tray | null): string | null {
  if (!tray) return null;
  return tray.name || tray.material || tray.color;
}

function TraysPage() {
  const { myAms, storage } = usePage();
  const ams = useStore(myAms.store, (s) => s.ams);
  const [chosen, setChosen] = useState<{ unit: number; slot: number } | "ext">({ unit: 0, slot: 0 });
  const loaded = trayList(ams).length;
  const save = (next: Ams) => void myAms.setMyAms(next);
  const current = chosen === "ext" ? ams.external : (ams.units[chosen.unit]?.[chosen.slot] ?? null);
  const key = chosen === "ext" ? "Ext" : `${LETTERS[chosen.unit]}${chosen.slot + 1}`;
  const setTray = (tray: Tray | null) => {
    if (chosen === "ext") return save({ ...ams, external: tray });
    const units = ams.units.map((u, i) => (i === chosen.unit ? u.map((t, j) => (j === chosen.slot ? tray : t)) : u));
    save({ ...ams, units });
  };
  const trayButton = (tray: Tray | null, k: string, select: () => void, selected: boolean) => {
    const d = trayDescription(tray);
    return (
      <button
        key={k}
        type="button"
        className="tray"
        aria-pressed={selected}
        aria-label={AMS_TEXTS.trayLabel(k, d)}
        {...tipAttributes(AMS_TEXTS.trayTip(k, d, tray?.color))}
        onClick={select}
      >
        <span className={`spool${tray ? "" : " empty"}`} style={tray ? { background: tray.color } : undefined} />
        <span className="tray-key">{k}</span>
        <span className="tray-name">{d ?? AMS_TEXTS.empty}</span>
      </button>
    );
  };
  return (
    <div className="ams-trays">
      {ams.units.map((unit, u) => (
        <div key={u} className="ams-unit" role="group" aria-label={AMS_TEXTS.unit(LETTERS[u]!)}>
          <div className="ams-unit-head">
            <h4>{AMS_TEXTS.unit(LETTERS[u]!)}</h4>
            {ams.units.length > 1 ? (
              <button
                type="button"
                className="link small"
                {...tipAttributes(AMS_TEXTS.removeTip)}
                onClick={() => {
                  save(withoutUnit(ams, u));
                  setChosen({ unit: 0, slot: 0 });
                }}
              >
                {AMS_TEXTS.remove(LETTERS[u]!)}
              </button>
            ) : null}
          </div>
          <div className="tray-row">
            {unit.map((tray, i) =>
              trayButton(
                tray,
                `${LETTERS[u]}${i + 1}`,
                () => setChosen({ unit: u, slot: i }),
                chosen !== "ext" && chosen.unit === u && chosen.slot === i,
              ),
            )}
          </div>
        </div>
      ))}
      {ams.units.length < 4 ? (
        <button
          type="button"
          className="small"
          onClick={() => save({ ...ams, units: [...ams.units, [null, null, null, null]] })}
        >
          {AMS_TEXTS.add(LETTERS[ams.units.length]!)}
        </button>
      ) : null}
      <div className="ams-unit" role="group" aria-label={AMS_TEXTS.external}>
        <h4>{AMS_TEXTS.external}</h4>
        <div className="tray-row">{trayButton(ams.external, "Ext", () => setChosen("ext"), chosen === "ext")}</div>
      </div>
      <p className="field-hint">
        {loaded ? AMS_TEXTS.loadedCount(loaded) : ""}
        {AMS_TEXTS.saved}
      </p>
      <div className="tray-editor">
        <h4>{chosen === "ext" ? AMS_TEXTS.external : `Tray ${key}`}</h4>
        <label className="check">
          <input
            type="checkbox"
            checked={current !== null}
            onChange={(e) => setTray(e.target.checked ? DEFAULT_TRAY : null)}
          />
          <span>{AMS_TEXTS.loaded}</span>
        </label>
        {current ? (
          <>
            <ColorPicker
              key={key}
              value={current.color}
              storage={storage}
              onCommit={(color, entry) => {
                // A filament's colour brings its name and material; any other colour drops a
                // filament's name the tray no longer holds, and keeps a name the user gave it.
                const at = normalizeColorText(color);
                const catalogue =
                  (entry && FILAMENT_CATALOGUE.find((c) => c.color === entry.color && c.name === entry.name)) ??
                  FILAMENT_CATALOGUE.find((c) => normalizeColorText(c.color) === at);
                const filamentName = FILAMENT_CATALOGUE.some((c) => c.name === current.name);
                setTray(
                  catalogue
                    ? { color, material: catalogue.material, name: catalogue.name }
                    : { ...current, color, name: filamentName ? "" : current.name },
                );
              }}
            />
            <label className="field-row">
              {/* Keyed by the stored value as well: a filament picked above shows in the fields. */}
              <span className="field-label">Material</span>
              <input
                key={`m${key}:${current.material}`}
                defaultValue={current.material}
                maxLength={20}
                list="ams-materials"
                onBlur={(e) => setTray({ ...current, material: e.target.value.trim() })}
              />
            </label>
            <label className="field-row">
              <span className="field-label">Name</span>
              <input
                key={`n${key}:${current.name}`}
                defaultValue={current.name}
                maxLength={40}
                placeholder="Bambu Green"
                onBlur={(e) => setTray({ ...current, name: e.target.value.trim() })}
              />
            </label>
            <datalist id="ams-materials">
              {MATERIALS.map((m) => (
                <option key={m} value={m} />
              ))}
            </datalist>
          </>
        ) : (
          <p className="field-hint">{AMS_TEXTS.emptyText}</p>
        )}
      </div>
    </div>
  );
}

function MatchPage({ toTrays }: { toTrays: () => void }) {
  const { workbench, myAms } = usePage();
  const recipe = useWorkbench((s) => s.recipe);
  const blocked = useWorkbench(editBlocker);
  const ams = useStore(myAms.store, (s) => s.ams);
  const trays = useMemo(() => trayList(ams), [ams]);
  const palette = recipe ? effectivePalette(recipe) : [];
  const used = palette.map((f) => (recipe ? colorUses(recipe, f.id).length > 0 : false));
  const initial = useMemo(
    () => (recipe ? matchTrays(palette, trays, (i) => used[i]!).map((m) => m.tray) : []),
    // The first choice is made once per opening; later edits keep the user's choices.
    [trays.length, palette.length],
  );
  const [choice, setChoice] = useState<number[]>(initial);
  const [keepSlots, setKeepSlots] = useState(true);
  if (!recipe) return <p>{AMS_TEXTS.noDesign}</p>;
  if (!trays.length)
    return (
      <div>
        <p>{AMS_TEXTS.noTrays}</p>
        <button type="button" className="small" onClick={toTrays}>
          {AMS_TEXTS.setUp}
        </button>
      </div>
    );
  const picks = palette.map((f, i) => {
    const t = choice[i] ?? -1;
    return { tray: t, distance: t >= 0 ? deltaE(f.color, trays[t]!.color) : null };
  });
  let result: ReturnType<typeof applyTrays> | null = null;
  let failure: string | null = null;
  try {
    result = applyTrays(recipe, trays, picks, keepSlots);
  } catch (error) {
    failure = error instanceof Error ? error.message : String(error);
  }
  const unchanged = result ? jsonEqual(result.recipe, recipe) : false;
  const warnings: string[] = [];
  const usedCount = used.filter(Boolean).length;
  if (usedCount > trays.length) warnings.push(AMS_TEXTS.tooFew(usedCount, trays.length));
  palette.forEach((f, i) => {
    if (!used[i]) return;
    const t = picks[i]!.tray;
    if (t >= 0) {
      const tray = trays[t]!;
      if (f.material && tray.material && f.material.trim().toLowerCase() !== tray.material.trim().toLowerCase())
        warnings.push(AMS_TEXTS.otherMaterial(f.name, f.material, tray.key, tray.material));
    } else {
      const nearest = trays.reduce((best, x) => (deltaE(f.color, x.color) < deltaE(f.color, best.color) ? x : best));
      warnings.push(
        AMS_TEXTS.keepsColor(f.name, nearest.key, trayLabel(nearest), Math.round(deltaE(f.color, nearest.color))),
      );
    }
  });
  const after = result ? effectivePalette(result.recipe) : [];
  return (
    <div className="ams-match">
      <p className="field-hint">{AMS_TEXTS.intro}</p>
      {failure ? (
        <p role="alert" className="field-error">
          {failure}
        </p>
      ) : (
        <table className="match-table">
          <thead>
            <tr>
              <th>Now</th>
              <th>Tray</th>
              <th>After</th>
            </tr>
          </thead>
          <tbody>
            {palette.map((f, i) => {
              const row = result!.rows[i]!;
              const target = after.find((x) => x.id === row.after.color);
              const d = picks[i]!.distance;
              const tray = picks[i]!.tray >= 0 ? trays[picks[i]!.tray]! : null;
              return (
                <tr key={f.id} data-unused={used[i] ? undefined : ""}>
                  <td
                    {...tipAttributes(
                      `${f.name}${f.material ? ` · ${f.material}` : ""}${used[i] ? "" : " · not used"}`,
                    )}
                  >
                    <span className="slot">{i + 1}</span> <span className="swatch" style={{ background: f.color }} />{" "}
                    {f.name}
                  </td>
                  <td>
                    <select
                      aria-label={`Tray for ${f.name}`}
                      value={String(picks[i]!.tray)}
                      onChange={(e) =>
                        setChoice(palette.map((_, j) => (j === i ? Number(e.target.value) : (choice[j] ?? -1))))
                      }
                    >
                      <option value="-1">{AMS_TEXTS.keep}</option>
                      {trays.map((t, j) => (
                        <option key={t.key} value={String(j)}>{`${t.key} · ${trayLabel(t)}`}</option>
                      ))}
                    </select>
                    {d !== null ? (
                      <span
                        className="chip"
                        {...tipAttributes(
                          `Color difference ΔE ${d.toFixed(1)}: ${distanceCategory(d) === "same" ? "the same color" : distanceCategory(d)}`,
                        )}
                      >
                        {distanceCategory(d) === "same" ? "same" : `ΔE ${Math.round(d)}`}
                      </span>
                    ) : null}
                    {tray && row.material === "different" ? (
                      <span className="warn-mark" {...tipAttributes(`Different material: ${tray.material}`)}>
                        ⚠
                      </span>
                    ) : null}
                  </td>
                  <td>
                    <span className="slot">{row.after.slot}</span>{" "}
                    <span className="swatch" style={{ background: target?.color }} />
                    {row.after.into
                      ? ` joins ${after.find((x) => x.id === row.after.into)?.name ?? row.after.into}`
                      : ""}
                  </td>
                </tr>
              );
            })}
            {result!.spare.map((id) => {
              const f = after.find((x) => x.id === id)!;
              return (
                <tr key={id} className="spare">
                  <td>Not in the model</td>
                  <td>{f.name}</td>
                  <td>
                    <span className="slot">{after.indexOf(f) + 1}</span> spare
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <label className="check">
        <input type="checkbox" checked={keepSlots} onChange={(e) => setKeepSlots(e.target.checked)} />
        <span>{AMS_TEXTS.keepSlots}</span>
      </label>
      {warnings.length ? (
        <ul className="filament-warnings" aria-label={AMS_TEXTS.warnings}>
          {warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      ) : null}
      <div className="button-row end">
        <button type="button" onClick={() => myAms.closeAmsDialog()}>
          {AMS_TEXTS.cancel}
        </button>
        <button
          type="button"
          className="primary"
          aria-disabled={blocked || unchanged || failure ? true : undefined}
          {...(unchanged ? tipAttributes(AMS_TEXTS.apply, null, AMS_TEXTS.already) : {})}
          onClick={() => {
            if (blocked || unchanged || failure || !result) return;
            const edit = {
              label: AMS_TEXTS.label,
              apply: (r: typeof recipe) => applyTrays(r, trays, picks, keepSlots).recipe,
            };
            if (workbench.applyEdit(edit)) myAms.closeAmsDialog();
          }}
        >
          {AMS_TEXTS.apply}
        </button>
      </div>
    </div>
  );
}

export function MyAmsDialog() {
  const { myAms } = usePage();
  const page = useStore(myAms.store, (s) => s.amsDialog);
  return (
    <Dialog open={page !== null} title={AMS_TEXTS.title} onClose={() => myAms.closeAmsDialog()} className="my-ams">
      <Choice
        label={AMS_TEXTS.show}
        value={page ?? "trays"}
        options={[
          { value: "trays", label: AMS_TEXTS.trays, title: AMS_TEXTS.traysTip },
          { value: "match", label: AMS_TEXTS.match, title: AMS_TEXTS.matchTip },
        ]}
        onChange={(v) => myAms.openAmsDialog(v)}
      />
      {page === "match" ? <MatchPage toTrays={() => myAms.openAmsDialog("trays")} /> : <TraysPage />}
    </Dialog>
  );
}
