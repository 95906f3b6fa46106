// The field for one recipe number: it takes a number or an expression, previews while the user
// types, steps or drags its label, and asks before a typed number replaces an expression.
import "./controls.css";
import { type KeyboardEvent, type PointerEvent, useEffect, useId, useRef, useState } from "react";
import { type DimensionValues, type Scalar, formatNumber, scalarText, scalarValue } from "../recipe/expression";
import {
  type NumberLimits,
  acceptInput,
  arrowStep,
  dragValue,
  followsDimensions,
  increment,
  sameScalar,
} from "./number-input";

export interface NumberFieldSettings extends NumberLimits {
  label: string;
  /** The accessible name of the input; the label when not given. */
  name?: string;
  value?: Scalar;
  /** Shown when the value is absent. */
  fallback?: Scalar;
  values: DimensionValues;
  step?: number;
  /** Decimals a plain number shows with while not being edited (`scalarText`'s 6 when not given). */
  digits?: number;
  unit?: string;
  hint?: string;
  /** Unavailable: the field stays focusable, takes no input and gives the reason as its tip. */
  disabled?: boolean | string;
  onLive?: (value: Scalar) => void;
  onSave?: (value: Scalar) => void;
  onCancel?: () => void;
}

/** Movement before a press on the label becomes a drag. */
const DRAG_START_PX = 3;

interface Drag {
  pointer: number;
  x: number;
  start: number;
  last: number;
  moving: boolean;
}

export function NumberField(settings: NumberFieldSettings) {
  const { label, name, value, fallback, values, step = 1, digits, unit, hint, disabled } = settings;
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState<number | null>(null);
  // Refs, not state: the handlers of one gesture must see what the previous event did.
  const live = useRef({ sent: false, last: undefined as Scalar | undefined });
  const askingRef = useRef<number | null>(null);
  const drag = useRef<Drag | null>(null);
  const replaceButton = useRef<HTMLButtonElement>(null);
  // Asked from the keyboard, the question takes the focus so that it can be answered there.
  const focusQuestion = useRef(false);

  useEffect(() => {
    if (asking === null || !focusQuestion.current) return;
    focusQuestion.current = false;
    replaceButton.current?.focus();
  }, [asking]);

  const bound = followsDimensions(value);
  const shownValue = value ?? fallback;
  const shownText = editing
    ? text
    : typeof shownValue === "number" && digits !== undefined
      ? formatNumber(shownValue, digits)
      : scalarText(shownValue);
  const boundValue = bound ? scalarValue(value, values) : null;
  const expression = bound ? scalarText(value) : "";
  const fixed = bound || Boolean(disabled);

  const begin = () => {
    if (editing) return;
    live.current = { sent: false, last: value };
    setEditing(true);
  };

  const sendLive = (next: Scalar) => {
    if (sameScalar(next, live.current.last ?? value)) return;
    live.current = { sent: true, last: next };
    settings.onLive?.(next);
  };

  const finish = () => {
    setEditing(false);
    setError(null);
    setText("");
    askingRef.current = null;
    setAsking(null);
  };

  const cancel = () => {
    const sent = live.current.sent;
    live.current = { sent: false, last: undefined };
    finish();
    if (sent) settings.onCancel?.();
  };

  const save = (next: Scalar) => {
    live.current = { sent: false, last: undefined };
    finish();
    settings.onSave?.(next);
  };

  const onType = (typed: string) => {
    begin();
    setText(typed);
    const result = acceptInput(typed, shownValue, values, settings);
    setError(result.error ?? null);
    if (result.error !== undefined) return;
    // A number over an expression waits for the question at commit.
    if (bound && typeof result.value === "number") return;
    sendLive(result.value);
  };

  const commit = () => {
    if (!editing || askingRef.current !== null) return;
    const result = acceptInput(text, shownValue, values, settings);
    if (result.error !== undefined) return cancel();
    const next = result.value;
    if (bound && typeof next === "number") {
      if (boundValue !== null && sameScalar(next, boundValue)) return cancel();
      askingRef.current = next;
      setAsking(next);
      return;
    }
    if (!live.current.sent && sameScalar(next, value)) return cancel();
    save(next);
  };

  const answer = (replace: boolean) => {
    const next = askingRef.current;
    if (replace && next !== null) save(next);
    else cancel();
    input.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      focusQuestion.current = true;
      commit();
      focusQuestion.current = askingRef.current !== null;
    } else if (event.key === "Escape") {
      if (!editing) return;
      event.preventDefault();
      event.stopPropagation();
      if (askingRef.current !== null) answer(false);
      else cancel();
    } else if ((event.key === "ArrowUp" || event.key === "ArrowDown") && !fixed) {
      event.preventDefault();
      const typed = editing ? acceptInput(text, shownValue, values, settings) : null;
      const base = typed && typeof typed.value === "number" ? typed.value : (scalarValue(shownValue, values) ?? 0);
      const next = arrowStep(base, event.key === "ArrowUp" ? 1 : -1, increment(step, event), settings);
      if (settings.check?.(next)) return;
      begin();
      setText(formatNumber(next, 6));
      setError(null);
      sendLive(next);
    }
  };

  const onLabelDown = (event: PointerEvent<HTMLLabelElement>) => {
    if (event.button !== 0 || fixed) return;
    event.preventDefault();
    const start = scalarValue(shownValue, values) ?? 0;
    drag.current = { pointer: event.pointerId, x: event.clientX, start, last: start, moving: false };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onLabelMove = (event: PointerEvent<HTMLLabelElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    const pixels = event.clientX - d.x;
    if (!d.moving) {
      if (Math.abs(pixels) < DRAG_START_PX) return;
      d.moving = true;
      live.current = { sent: false, last: value };
      setEditing(true);
      setText(formatNumber(d.start, 6));
    }
    const next = dragValue(d.start, pixels, step, increment(step, event), settings);
    if (next === d.last || settings.check?.(next)) return;
    d.last = next;
    setText(formatNumber(next, 6));
    setError(null);
    sendLive(next);
  };

  const onLabelUp = (event: PointerEvent<HTMLLabelElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    drag.current = null;
    if (!d.moving) {
      input.current?.focus();
      return;
    }
    if (d.last === d.start) cancel();
    else save(d.last);
  };

  const onLabelCancel = () => {
    const d = drag.current;
    drag.current = null;
    if (d?.moving) cancel();
  };

  const labelTip = bound
    ? "Follows an expression: type a value to replace it"
    : `${hint ? `${hint}. ` : ""}Drag to change (Shift: faster, Alt: finer)`;
  const errorId = `${id}-error`;

  return (
    <div className="number-field" data-bound={bound || undefined}>
      <label
        htmlFor={id}
        className="field-label"
        data-tip={disabled ? undefined : labelTip}
        style={fixed ? undefined : { cursor: "ew-resize", touchAction: "none" }}
        onPointerDown={onLabelDown}
        onPointerMove={onLabelMove}
        onPointerUp={onLabelUp}
        onPointerCancel={onLabelCancel}
        onLostPointerCapture={onLabelCancel}
      >
        {label}
      </label>
      <span className="number-input">
        <input
          ref={input}
          id={id}
          type="text"
          inputMode="decimal"
          spellCheck={false}
          autoComplete="off"
          aria-label={name ?? label}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          readOnly={Boolean(disabled)}
          aria-disabled={disabled ? true : undefined}
          data-tip={typeof disabled === "string" ? label : undefined}
          data-tip-detail={typeof disabled === "string" ? disabled : undefined}
          value={shownText}
          onChange={(event) => !disabled && onType(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={commit}
        />
        {bound ? (
          <span
            className="link-badge"
            role="img"
            aria-label="Follows an expression"
            data-tip={`Follows ${expression}${boundValue !== null ? ` = ${formatNumber(boundValue)}` : ""}`}
          >
            ⛓
          </span>
        ) : null}
        {unit ? <span className="unit">{unit}</span> : null}
      </span>
      {error && editing ? (
        <span id={errorId} className="field-error" role="alert">
          {error}
        </span>
      ) : null}
      {asking !== null ? (
        <span
          className="field-question"
          role="group"
          aria-label="Replace the expression"
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            answer(false);
          }}
        >
          <span>
            Replace {expression} with {formatNumber(asking)}?
          </span>
          <button
            ref={replaceButton}
            type="button"
            className="small primary"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => answer(true)}
          >
            Replace
          </button>
          <button type="button" className="small" onMouseDown={(e) => e.preventDefault()} onClick={() => answer(false)}>
            Keep
          </button>
        </span>
      ) : null}
    </div>
  );
}
