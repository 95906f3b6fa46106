// The "Pattern and mirror" section: repeat in a row, a grid or around a center, and mirrored copies.
import { Choice } from "../controls/Choice";
import { LabelledVector } from "./Vector";
import { NumberField } from "../controls/NumberField";
import { Section } from "../controls/Section";
import type { DimensionValues, Scalar } from "../recipe/expression";
import type { Feature, Recipe } from "../recipe/types";
import { usePage } from "../workbench/context";
import { partIntent } from "../workbench/tree-intents";
import { liveHandlers } from "./edit";

type Kind = "once" | "linear" | "grid" | "polar";

const STARTS: Record<Exclude<Kind, "once">, Record<string, unknown>> = {
  linear: { kind: "linear", count: 3, step: [20, 0, 0] },
  grid: { kind: "grid", count: [3, 2], step: [20, 20] },
  polar: { kind: "polar", count: 6, angle: 360 },
};

/** The feature with its mirror list set; an older `mirrorX` flag counts as X and goes. */
export function withMirror(feature: Feature, x: boolean, y: boolean): Feature {
  const out = { ...feature } as Record<string, unknown>;
  delete out.mirrorX;
  const axes = [...(x ? ["x"] : []), ...(y ? ["y"] : [])];
  if (axes.length) out.mirror = axes;
  else delete out.mirror;
  return out as Feature;
}

export function PatternSection({
  recipe,
  path,
  feature,
  values,
  disabled,
}: {
  recipe: Recipe;
  path: string;
  feature: Feature;
  values: DimensionValues;
  disabled: string | null;
}) {
  const { workbench } = usePage();
  const pattern = (feature.pattern && typeof feature.pattern === "object" ? feature.pattern : null) as Record<
    string,
    unknown
  > | null;
  const kind: Kind = pattern && typeof pattern.kind === "string" ? (pattern.kind as Kind) : "once";
  const mirror = Array.isArray(feature.mirror) ? (feature.mirror as string[]) : [];
  const mx = mirror.includes("x") || feature.mirrorX === true;
  const my = mirror.includes("y");
  const set = (verb: string, key: string, v: unknown) =>
    partIntent(recipe, path, verb, (f) => ({ ...f, pattern: { ...(f.pattern as object), [key]: v } }));
  const off = disabled ?? undefined;
  return (
    <Section id="pattern" title="Pattern and mirror" open={kind !== "once" || mx || my}>
      <div className="field-row">
        <span className="field-label">Repeat</span>
        <Choice
          label="Repeat"
          value={kind}
          disabled={off}
          options={[
            { value: "once", label: "Once" },
            { value: "linear", label: "In a row" },
            { value: "grid", label: "In a grid" },
            { value: "polar", label: "Around a center" },
          ]}
          onChange={(k) =>
            workbench.applyEdit(
              k === "once"
                ? partIntent(recipe, path, "Stop repeating", (f) => {
                    const { pattern: _, ...rest } = f;
                    return rest as Feature;
                  })
                : partIntent(recipe, path, "Repeat", (f) => ({ ...f, pattern: STARTS[k] })),
            )
          }
        />
      </div>
      {kind === "grid" ? (
        <LabelledVector
          label="Copies"
          count={2}
          labels={["A", "B"]}
          integer
          min={1}
          values={values}
          value={pattern!.count as Scalar[]}
          fallback={[1, 1]}
          disabled={off}
          {...liveHandlers<Scalar[]>(workbench, (v) => set("Repeat", "count", v))}
        />
      ) : kind !== "once" ? (
        <NumberField
          label="Copies"
          integer
          min={1}
          max={2000}
          values={values}
          value={pattern!.count as Scalar | undefined}
          fallback={1}
          disabled={off}
          {...liveHandlers(workbench, (v) => set("Repeat", "count", v))}
        />
      ) : null}
      {kind === "linear" ? (
        <LabelledVector
          label="Step"
          unit="mm"
          hint="From one copy to the next, mm"
          values={values}
          value={pattern!.step as Scalar[]}
          fallback={[0, 0, 0]}
          disabled={off}
          {...liveHandlers<Scalar[]>(workbench, (v) => set("Space the copies of", "step", v))}
        />
      ) : null}
      {kind === "grid" ? (
        <>
          <LabelledVector
            label="Step"
            count={2}
            labels={["A", "B"]}
            unit="mm"
            hint="Between rows and columns, mm"
            values={values}
            value={pattern!.step as Scalar[]}
            fallback={[0, 0]}
            disabled={off}
            {...liveHandlers<Scalar[]>(workbench, (v) => set("Space the copies of", "step", v))}
          />
          <div className="field-row">
            <span className="field-label">Plane</span>
            <Choice
              label="Plane"
              value={typeof pattern!.axes === "string" ? (pattern!.axes as string) : "xy"}
              disabled={off}
              options={[
                { value: "xy", label: "Flat (X and Y)" },
                { value: "xz", label: "Upright, facing front (X and Z)" },
                { value: "yz", label: "Upright, facing the side (Y and Z)" },
              ]}
              onChange={(axes) =>
                workbench.applyEdit(
                  partIntent(recipe, path, "Turn the grid of", (f) => {
                    const p = { ...(f.pattern as Record<string, unknown>) };
                    if (axes === "xy") delete p.axes;
                    else p.axes = axes;
                    return { ...f, pattern: p };
                  }),
                )
              }
            />
          </div>
        </>
      ) : null}
      {kind === "polar" ? (
        <>
          <NumberField
            label="Angle"
            unit="°"
            step={15}
            hint="From the first copy to the last, degrees"
            values={values}
            value={pattern!.angle as Scalar | undefined}
            fallback={360}
            disabled={off}
            {...liveHandlers(workbench, (v) => set("Spread the copies of", "angle", v))}
          />
          <LabelledVector
            label="Center"
            count={2}
            unit="mm"
            values={values}
            value={pattern!.center as Scalar[] | undefined}
            fallback={[0, 0]}
            disabled={off}
            {...liveHandlers<Scalar[]>(workbench, (v) => set("Move the center of", "center", v))}
          />
        </>
      ) : null}
      <div className="checks" data-tip="Adds mirrored copies">
        <span className="field-label">Mirror</span>
        {(
          [
            ["Across X", mx, (on: boolean) => withMirror(feature, on, my)],
            ["Across Y", my, (on: boolean) => withMirror(feature, mx, on)],
          ] as const
        ).map(([label, checked, next]) => (
          <label key={label} className="check">
            <input
              type="checkbox"
              checked={checked}
              aria-disabled={disabled ? true : undefined}
              onChange={(e) => {
                if (disabled) return;
                const on = e.target.checked;
                const after = next(on);
                const still = Array.isArray(after.mirror);
                workbench.applyEdit(
                  partIntent(recipe, path, still ? "Mirror" : "Stop mirroring", (f) => ({
                    ...withMirror(f, label === "Across X" ? on : mx, label === "Across Y" ? on : my),
                  })),
                );
              }}
            />
            <span>{label}</span>
          </label>
        ))}
      </div>
    </Section>
  );
}
