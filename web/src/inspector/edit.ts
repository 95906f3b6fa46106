// How the inspector's fields reach the edit pipeline: typing or dragging previews as the live
// edit, committing stores one revision, cancelling drops the preview.
import type { Scalar } from "../recipe/expression";
import type { EditIntent, Workbench } from "../workbench/pipeline";

export interface FieldHandlers<T> {
  onLive: (value: T) => void;
  onSave: (value: T) => void;
  onCancel: () => void;
}

export function liveHandlers<T = Scalar>(
  workbench: Pick<Workbench, "startLiveEdit" | "endLiveEdit" | "applyEdit" | "isLiveEditing">,
  make: (value: T) => EditIntent,
): FieldHandlers<T> {
  return {
    onLive: (value) => void workbench.startLiveEdit(make(value)),
    onSave: (value) => {
      // The last live value may differ from the committed one (a typed number after a drag).
      if (workbench.isLiveEditing() && workbench.startLiveEdit(make(value))) workbench.endLiveEdit(true);
      else workbench.applyEdit(make(value));
    },
    onCancel: () => workbench.endLiveEdit(false),
  };
}

/** The built report's record, read field by field: anything missing reads as unknown. */
export interface ReportView {
  size: number[] | null;
  volume: number | null;
  bodies: number | null;
  area: number | null;
  triangles: number | null;
  colors: { filament: string; volume: number }[];
  warnings: string[];
  features: { id: string; min: number[]; max: number[]; copies: number }[];
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const vec = (v: unknown) =>
  Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === "number" && Number.isFinite(x))
    ? (v as number[])
    : null;

// Panels read the same stored report on every render (a live edit re-renders them at each
// step), and a report lists every feature: each report object is read once.
const readReports = new WeakMap<object, ReportView>();

export function readReport(report: unknown): ReportView | null {
  if (report === null || typeof report !== "object") return null;
  const known = readReports.get(report);
  if (known) return known;
  const view = readReportOnce(report as Record<string, unknown>);
  readReports.set(report, view);
  return view;
}

function readReportOnce(r: Record<string, unknown>): ReportView {
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  return {
    size: vec(r.size),
    volume: num(r.volume),
    bodies: num(r.bodies),
    area: num(r.area),
    triangles: num(r.triangles),
    colors: list(r.colors).flatMap((c) => {
      const e = c as Record<string, unknown>;
      const volume = num(e?.volume);
      return typeof e?.filament === "string" && volume !== null ? [{ filament: e.filament, volume }] : [];
    }),
    warnings: list(r.warnings).filter((w): w is string => typeof w === "string"),
    features: list(r.features).flatMap((f) => {
      const e = f as Record<string, unknown>;
      const min = vec(e?.min);
      const max = vec(e?.max);
      return typeof e?.id === "string" && min && max ? [{ id: e.id, min, max, copies: num(e.copies) ?? 1 }] : [];
    }),
  };
}
