// A labelled row of chips of which one is chosen: a radio group whose options are chips.
import { tipAttributes } from "./tooltip";

/** An option: its value, its text, its tip's detail (no tip without one), and why it cannot be
 * chosen (its tip then says that instead, and a click does nothing). */
export type ChipOption<T extends string> = readonly [value: T, text: string, detail?: string, refused?: string | null];

export interface ChipRadioProps<T extends string> {
  label: string;
  options: readonly ChipOption<T>[];
  value: T;
  onChange: (value: T) => void;
  className: string;
  /** The class of the label shown before the chips. */
  labelClassName?: string;
}

export function ChipRadio<T extends string>({
  label,
  options,
  value,
  onChange,
  className,
  labelClassName,
}: ChipRadioProps<T>) {
  return (
    <div role="radiogroup" aria-label={label} className={className}>
      <span className={labelClassName}>{label}</span>
      {options.map(([id, text, detail, refused]) => (
        <button
          key={id}
          type="button"
          role="radio"
          className="chip"
          aria-checked={value === id}
          aria-disabled={refused ? true : undefined}
          {...(detail === undefined && !refused ? {} : tipAttributes(text, null, refused ?? detail))}
          onClick={() => {
            if (!refused) onChange(id);
          }}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
