// The viewport's printer choice, the custom printer's size and the warning shown when the
// model's objects do not fit that printer's bed.
import { useEffect, useId, useState } from "react";
import { tipAttributes } from "../../controls/tooltip";
import { VectorField } from "../../controls/VectorField";
import type { Scalar } from "../../recipe/expression";
import {
  CUSTOM_PRINTER,
  CUSTOM_SIZE_RANGE,
  PRINTERS,
  PRINTER_EVENT,
  type Printer,
  type PrinterChoice,
  type SizedObject,
  type Vec3,
  bedSizeText,
  fitWarning,
  printerOf,
  readPrinter,
  savePrinter,
} from "../../workbench/printers";

const BRANDS = [...new Set(PRINTERS.map((p) => p.brand ?? ""))];
const SIDES = ["Width (mm)", "Depth (mm)", "Height (mm)"] as const;
const NO_VALUES = {};

/** The chosen printer, kept in step with every other place that changes the choice. */
export function usePrinterChoice(): [PrinterChoice, (choice: PrinterChoice) => void] {
  const [choice, setChoice] = useState(readPrinter);
  useEffect(() => {
    const changed = (e: Event) => setChoice((e as CustomEvent<PrinterChoice>).detail ?? readPrinter());
    const stored = (e: StorageEvent) => {
      if (e.key === null || e.key === "viewport-printer") setChoice(readPrinter());
    };
    window.addEventListener(PRINTER_EVENT, changed);
    window.addEventListener("storage", stored);
    return () => {
      window.removeEventListener(PRINTER_EVENT, changed);
      window.removeEventListener("storage", stored);
    };
  }, []);
  return [choice, savePrinter];
}

const inRange = (v: Scalar): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= CUSTOM_SIZE_RANGE.min && v <= CUSTOM_SIZE_RANGE.max;

export interface PrinterChoiceProps {
  choice: PrinterChoice;
  onChoose: (choice: PrinterChoice) => void;
}

export function PrinterSelect({ choice, onChoose }: PrinterChoiceProps) {
  const id = useId();
  const printer = printerOf(choice);
  // Typed sides apply one by one; a side outside the range never reaches the choice.
  const applySize = (size: Scalar[]) => {
    if (!size.every(inRange)) return;
    onChoose({ id: CUSTOM_PRINTER, custom: [size[0], size[1], size[2]] as Vec3 });
  };
  return (
    <span className="printer-choice">
      <label htmlFor={id} className="visually-hidden">
        Printer
      </label>
      <select id={id} className="small" value={choice.id} onChange={(e) => onChoose({ ...choice, id: e.target.value })}>
        {BRANDS.map((brand) => (
          <optgroup key={brand} label={brand}>
            {PRINTERS.filter((p) => (p.brand ?? "") === brand).map((p) => (
              <option key={p.id} value={p.id}>
                {`${p.name} · ${bedSizeText(p.bed)}`}
              </option>
            ))}
          </optgroup>
        ))}
        <option
          value={CUSTOM_PRINTER}
        >{`Custom · ${bedSizeText(printerOf({ ...choice, id: CUSTOM_PRINTER }).bed)}`}</option>
      </select>
      {choice.id === CUSTOM_PRINTER ? (
        <VectorField
          label="Custom printer size"
          labels={SIDES}
          value={printer.bed}
          values={NO_VALUES}
          integer
          min={CUSTOM_SIZE_RANGE.min}
          max={CUSTOM_SIZE_RANGE.max}
          onSave={applySize}
        />
      ) : null}
    </span>
  );
}

export function FitWarningBadge({ objects, printer }: { objects: readonly SizedObject[]; printer: Printer }) {
  const warning = fitWarning(objects, printer);
  if (!warning) return null;
  return (
    <span className="fit-warning" role="status" tabIndex={0} {...tipAttributes(warning.text, null, warning.detail)}>
      {warning.text}
    </span>
  );
}
