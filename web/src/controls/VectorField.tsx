// Two or three number fields for one recipe vector; each axis sends the whole vector with that
// axis changed.
import "./controls.css";
import type { Scalar } from "../recipe/expression";
import { NumberField, type NumberFieldSettings } from "./NumberField";

export interface VectorFieldSettings extends Omit<
  NumberFieldSettings,
  "value" | "fallback" | "onLive" | "onSave" | "check"
> {
  value?: readonly Scalar[];
  fallback?: readonly Scalar[];
  check?: (value: Scalar, axis: number) => string | null | undefined;
  onLive?: (value: Scalar[]) => void;
  onSave?: (value: Scalar[]) => void;
}

export interface VectorFieldProps extends VectorFieldSettings {
  count?: number;
  labels?: readonly string[];
}

const AXES = ["X", "Y", "Z"] as const;

export function VectorField({ count = 3, labels = AXES, ...settings }: VectorFieldProps) {
  const { label, name, value, fallback, check, onLive, onSave, ...shared } = settings;
  const base = (): Scalar[] => Array.from({ length: count }, (_, i) => value?.[i] ?? fallback?.[i] ?? 0);
  const withAxis = (axis: number, next: Scalar) => {
    const vector = base();
    vector[axis] = next;
    return vector;
  };
  return (
    <div className="vector-field" role="group" aria-label={label}>
      {Array.from({ length: count }, (_, axis) => {
        const axisLabel = labels[axis] ?? String(axis + 1);
        return (
          <NumberField
            key={axis}
            {...shared}
            label={axisLabel}
            name={`${name ?? label} ${axisLabel}`}
            value={value?.[axis]}
            fallback={fallback?.[axis]}
            check={check ? (v) => check(v, axis) : undefined}
            onLive={onLive ? (v) => onLive(withAxis(axis, v)) : undefined}
            onSave={onSave ? (v) => onSave(withAxis(axis, v)) : undefined}
          />
        );
      })}
    </div>
  );
}
