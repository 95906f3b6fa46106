// How a colour of the export prints when it can be mixed: the choice, the proposed mix and the
// slot numbering a mix leaves.
import {
  chosenMix,
  mixedColors,
  mixLine,
  mixPercents,
  MIX_TEXTS,
  numberingText,
  type MixSource,
  type SlotMix,
} from "./choices";
import type { MixAnswer } from "./exportDerived";

/** How one colour prints: a spool of its own, or a mix, and for a mix where its spools come from. */
export function MixChoice(props: {
  name: string;
  mode: "spool" | "mix";
  source: MixSource;
  mixing: boolean;
  version: string | null;
  kit: boolean;
  onChange: (way: { mode?: "spool" | "mix"; source?: MixSource }) => void;
}) {
  const { name, mode, source, mixing, version, kit, onChange } = props;
  const radio = (group: string, value: string, checked: boolean, disabled: boolean, change: () => void) => (
    <input
      type="radio"
      name={`${group}-${name}`}
      value={value}
      checked={checked}
      disabled={disabled}
      onChange={change}
    />
  );
  return (
    <div className="export-mix">
      <fieldset>
        <legend>{`How ${name} prints`}</legend>
        <label title={MIX_TEXTS.spoolDetail}>
          {radio("how", "spool", mode === "spool", false, () => onChange({ mode: "spool" }))}
          {MIX_TEXTS.spool}
        </label>
        <label title={mixing ? MIX_TEXTS.mixDetail : MIX_TEXTS.noMixing(version)}>
          {radio("how", "mix", mode === "mix", !mixing, () => onChange({ mode: "mix" }))}
          {MIX_TEXTS.mix}
        </label>
        {mixing ? null : <span className="export-format-reason">{MIX_TEXTS.noMixing(version)}</span>}
      </fieldset>
      {mode === "mix" ? (
        <fieldset>
          <legend>{`Mix ${name} from`}</legend>
          <label title={kit ? MIX_TEXTS.kitDetail : MIX_TEXTS.noKit}>
            {radio("source", "kit", source === "kit", !kit, () => onChange({ source: "kit" }))}
            {MIX_TEXTS.kit}
          </label>
          <label title={MIX_TEXTS.spoolsDetail}>
            {radio("source", "spools", source === "spools", false, () => onChange({ source: "spools" }))}
            {MIX_TEXTS.spools}
          </label>
          {kit ? null : <span className="export-format-reason">{MIX_TEXTS.noKit}</span>}
        </fieldset>
      ) : null}
    </div>
  );
}

/** A mixed colour's proposal: the wanted and predicted colours, the components and the cost. */
export function MixResult(props: {
  wanted: string;
  choice: SlotMix;
  answer: MixAnswer | undefined;
  names: (paletteIndex: number) => string;
  cost: string | null;
}) {
  const { wanted, choice, answer, names, cost } = props;
  if (answer && "error" in answer) return <p className="export-mix-result export-format-reason">{answer.error}</p>;
  const mix = chosenMix(choice);
  if (mix === undefined) return <p className="export-mix-result">{MIX_TEXTS.finding}</p>;
  if (mix === null)
    return <p className="export-mix-result">{choice.source === "kit" ? MIX_TEXTS.noKitMix : MIX_TEXTS.noSpoolMix}</p>;
  const colors = mixedColors(choice, mix);
  const percents = mixPercents(mix.ratios);
  return (
    <div className="export-mix-result" aria-label="Mix">
      <span className="swatch" style={{ background: wanted }} title={`Wanted ${wanted}`} aria-hidden="true" />
      <span
        className="swatch"
        style={{ background: mix.predicted }}
        title={`Prints ${mix.predicted}`}
        aria-hidden="true"
      />
      <span>
        {mix.components
          .map((c, i) => `${colors ? names(colors[i]!) : `${c.key} (PLA Palette)`} ${percents[i]} %`)
          .join(" + ")}
      </span>
      <span>{mixLine(mix)}</span>
      {cost ? <span className="export-mix-cost">{cost}</span> : null}
    </div>
  );
}

export function NumberingLine({ names, choices }: { names: string[]; choices: SlotMix[] }) {
  const text = numberingText(names, choices);
  return text ? <p className="export-estimate">{text}</p> : null;
}
