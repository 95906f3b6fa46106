// The export dialog's filament slots: each colour's slot, its tray, its preset and how it prints.
import { TrayTag } from "../colors/TrayTag";
import { trayTag } from "../colors/color-rows";
import { mixCostText, mixQuestionKey, MIX_TEXTS } from "./choices";
import { MixChoice, MixResult, NumberingLine } from "./MixParts";
import type { ExportDialogState } from "./useExportDialog";

export function StlSection() {
  return (
    <section aria-label="Filament and time" className="export-section">
      <h3>Filament and time</h3>
      <p>STL has no colors: the slicer prints it from one spool.</p>
    </section>
  );
}

export function SlotsSection({ dialog }: { dialog: ExportDialogState }) {
  const { slots, trays, palette, isProject, slotMixes, status, unused, alsoUnused, set } = dialog;
  return (
    <section aria-label="Filament slots" className="export-section">
      <h3>
        Filament slots{" "}
        <span className="export-count">
          {`${slots.length} slot${slots.length === 1 ? "" : "s"}`}
          {trays.length ? ` · ${trays.length} tray${trays.length === 1 ? "" : "s"} loaded` : null}
        </span>
      </h3>
      <ol className="export-slots">
        {slots.map((s, n) => (
          <SlotRow key={palette[s.color]!.id} dialog={dialog} n={n} />
        ))}
      </ol>
      {isProject ? <NumberingLine names={slots.map((s) => palette[s.color]!.name)} choices={slotMixes} /> : null}
      {isProject && !status?.mixing && slotMixes.some((m) => m.mode === "mix") ? (
        <p className="export-format-reason">{MIX_TEXTS.mixesUnsupported}</p>
      ) : null}
      {unused ? (
        <label className="export-open">
          <input type="checkbox" checked={alsoUnused} onChange={(e) => set({ alsoUnused: e.target.checked })} />
          {unused}
        </label>
      ) : null}
    </section>
  );
}

/** The `n`th slot. */
function SlotRow({ dialog, n }: { dialog: ExportDialogState; n: number }) {
  const { slots, palette, trays, rows, slotMixes, colors, isProject, profiles, presets, groups, presetLabel } = dialog;
  const { mixOffered, status, sourceOf, questions, mixes, costs, layersOf, set } = dialog;
  const s = slots[n]!;
  const f = palette[s.color]!;
  const tag = trays.length ? trayTag(rows[s.color]!) : null;
  const mode = slotMixes[n]!.mode;
  return (
    <li title={s.title ?? undefined}>
      <span className="export-slot-number">{n + 1}</span>
      <span className="swatch" style={{ background: f.color }} aria-hidden="true" />
      <span className="export-slot-name">{f.name}</span>
      {f.material ? <span className="export-slot-material">{f.material}</span> : null}
      {s.spare ? <span>Spare</span> : colors[s.color]!.used ? null : <span>Not used</span>}
      {tag ? <TrayTag tag={tag} className="export-slot-tray" /> : null}
      {mode === "spool" && isProject && profiles ? (
        <select
          aria-label={`Filament for ${f.name}`}
          value={presets[f.id] ?? ""}
          // The closed list is narrower than a preset's name with its Bambu colour.
          title={presets[f.id] ? presetLabel(f.color, presets[f.id]!) : undefined}
          onChange={(e) => set((st) => ({ presets: { ...st.presets, [f.id]: e.target.value || null } }))}
        >
          <option value="">Choose a filament</option>
          {groups.map((g) => (
            <optgroup key={g.family} label={g.family}>
              {g.presets.map((p) => (
                <option key={p.name} value={p.name}>
                  {presetLabel(f.color, p.name)}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      ) : null}
      {mixOffered ? (
        <MixChoice
          name={f.name}
          mode={mode}
          source={slotMixes[n]!.source}
          mixing={!!status?.mixing}
          version={status?.version ?? null}
          kit={!!profiles?.kit}
          onChange={(way) => set((st) => ({ ways: { ...st.ways, [f.id]: { mode, source: sourceOf(f.id), ...way } } }))}
        />
      ) : null}
      {mode === "mix" ? (
        <MixResult
          wanted={f.color}
          choice={slotMixes[n]!}
          answer={questions[n] ? mixes[mixQuestionKey(questions[n]!)] : undefined}
          names={(i) => palette[i]?.name ?? ""}
          cost={costs[n] ? mixCostText(costs[n]!, layersOf(f.id)) : null}
        />
      ) : null}
    </li>
  );
}
