// A small set of exclusive options shown as a row of buttons.
import "./controls.css";
import type { ReactNode } from "react";

export interface ChoiceOption<T extends string> {
  value: T;
  label: ReactNode;
  /** The tip's label; the option's label when it is text. */
  title?: string;
  /** Why the option cannot be chosen; it is then unavailable and says so in its tip. */
  disabled?: string;
}

export interface ChoiceProps<T extends string> {
  label: string;
  options: readonly ChoiceOption<T>[];
  value: T | undefined;
  onChange: (value: T) => void;
  /** Why the whole choice is unavailable. */
  disabled?: string | boolean;
}

export function Choice<T extends string>({ label, options, value, onChange, disabled }: ChoiceProps<T>) {
  return (
    <div className="choice" role="radiogroup" aria-label={label} aria-disabled={disabled ? true : undefined}>
      {options.map((option) => {
        const reason = option.disabled ?? (typeof disabled === "string" ? disabled : undefined);
        const unavailable = Boolean(option.disabled || disabled);
        const checked = option.value === value;
        const tip = option.title ?? (typeof option.label === "string" ? option.label : undefined);
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            className="small"
            aria-checked={checked}
            // Unavailable options stay focusable so their reason can be read.
            aria-disabled={unavailable || undefined}
            data-tip={reason ? tip : undefined}
            data-tip-detail={reason}
            onClick={() => {
              if (unavailable || checked) return;
              onChange(option.value);
            }}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
