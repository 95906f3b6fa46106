// The lesson coach: a ring round the control to use next and a card beside it with the step,
// its sentence and the progress; the completion card after the last step.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { Illustration } from "../brand/Illustration";
import { findFeature } from "../recipe/tree";
import { usePage, useWorkbench } from "../workbench/context";
import { inTextField } from "../help/shortcuts";
import { LESSON_DONE, LESSON_STEPS } from "../workbench/lesson";
import { usePrintIssueCount } from "../print/usePrintPanel";
import {
  CARD_DEFAULT,
  CARDS_MOVED,
  coachTargets,
  findTarget,
  placeCard,
  placeCompleteCard,
  type Box,
  type CardPlace,
} from "./coach";
import "./coach.css";

const otherDialogOpen = () => !!document.querySelector("dialog[open]:not(.coach-card)");

/** How far the ring reaches past its target: its 4 px offset, 3 px border and 4 px glow. */
const RING_REACH = 11;
const grown = (b: Box, by: number): Box => ({
  left: b.left - by,
  top: b.top - by,
  width: b.width + 2 * by,
  height: b.height + 2 * by,
});
const overlapsAny = (b: Box, rects: readonly DOMRect[]) =>
  rects.some((r) => r.left < b.left + b.width && b.left < r.right && r.top < b.top + b.height && b.top < r.bottom);

function Dots({ step }: { step: number }) {
  return (
    <ol className="coach-dots" aria-label="Progress">
      {LESSON_STEPS.map((s, i) => (
        <li key={s.id} data-state={i < step ? "done" : i === step ? "now" : "next"} aria-label={s.title} />
      ))}
    </ol>
  );
}

export function Coach() {
  const { lessons, screens } = usePage();
  const lesson = useStore(lessons.store, (s) => s.lesson);
  const projectId = useWorkbench((s) => s.project?.id ?? null);
  const recipe = useWorkbench((s) => s.recipe);
  const selection = useWorkbench((s) => s.selection);
  // A model the print check still finds things in is not said to be ready to print.
  const toCheck = usePrintIssueCount();
  const card = useRef<HTMLDivElement>(null);
  const [ring, setRing] = useState<Box | null>(null);
  const [place, setPlace] = useState<CardPlace | null>(null);
  const [sentence, setSentence] = useState("");
  const [covered, setCovered] = useState(false);
  const [underPopover, setUnderPopover] = useState(false);
  const lastTarget = useRef<Element | null>(null);
  const measured = useRef(CARD_DEFAULT);

  const active = !!lesson && lesson.project === projectId;
  const finished = active && lesson!.step >= LESSON_DONE;
  const textExists = !!(lesson?.text && recipe && findFeature(recipe, lesson.text));

  useEffect(() => {
    if (!active || finished) return;
    let frame = 0;
    const tick = () => {
      frame = requestAnimationFrame(tick);
      const hidden = otherDialogOpen();
      setCovered(hidden);
      if (hidden) return;
      const found = findTarget(coachTargets({ lesson: lesson!, selection, textExists }), document);
      setSentence(found.sentence);
      const el = found.element;
      if (el && el !== lastTarget.current) el.scrollIntoView?.({ block: "center", inline: "center" });
      lastTarget.current = el;
      const r = el?.getBoundingClientRect();
      const box = r
        ? { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) }
        : null;
      // An open popover is where the user works now (the new colour form opens over the colour
      // button): the ring and the card keep off it rather than cover its fields.
      const popovers = [...document.querySelectorAll(".popover")]
        .filter((p) => !el || !p.contains(el))
        .map((p) => p.getBoundingClientRect())
        .filter((p) => p.width > 0 && p.height > 0);
      const ringed = box && !overlapsAny(grown(box, RING_REACH), popovers) ? box : null;
      setRing((old) =>
        old &&
        ringed &&
        old.left === ringed.left &&
        old.top === ringed.top &&
        old.width === ringed.width &&
        old.height === ringed.height
          ? old
          : ringed,
      );
      // A hidden card measures nothing: it keeps the size it last showed at, so that hiding it
      // does not shrink it off the popover and show it again.
      if (card.current?.offsetWidth)
        measured.current = { width: card.current.offsetWidth, height: card.current.offsetHeight };
      const size = measured.current;
      const next = placeCard(box, size, { width: window.innerWidth, height: window.innerHeight });
      setUnderPopover(overlapsAny({ left: next.left, top: next.top, ...size }, popovers));
      setPlace((old) =>
        old &&
        old.left === next.left &&
        old.top === next.top &&
        old.arrow === next.arrow &&
        old.arrowAt === next.arrowAt
          ? old
          : next,
      );
    };
    tick();
    return () => cancelAnimationFrame(frame);
  }, [active, finished, lesson, selection, textExists]);

  // Escape outside text fields, with nothing else open and not taken already, skips.
  useEffect(() => {
    if (!active || finished) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || inTextField(e.target)) return;
      if (document.querySelector("dialog[open], .popover")) return;
      lessons.skipLesson();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [active, finished, lessons]);

  const done = useRef<HTMLButtonElement>(null);
  const completeCard = useRef<HTMLDivElement>(null);
  const [completeAt, setCompleteAt] = useState<{ left: number; top: number } | null>(null);
  // The lesson ends as its export does, under the export dialog: the completion card shows once
  // that closes, and hides again under any later dialog.
  useEffect(() => {
    if (!finished) return;
    let focused = false;
    const tick = () => {
      const hidden = otherDialogOpen();
      setCovered(hidden);
      if (!hidden && !focused) {
        focused = true;
        done.current?.focus();
      }
      const el = completeCard.current;
      if (hidden || !el) return;
      const view = document.querySelector(".viewport")?.getBoundingClientRect();
      // The camera row's own box: moved aside from the gizmo, it is drawn lower than it lies.
      const bars = [...document.querySelectorAll(".viewport-top, .viewport-tools")]
        .map((e) => e.getBoundingClientRect())
        .filter((r) => r.height > 0);
      const next = placeCompleteCard(
        view ? { left: view.left, top: view.top, width: view.width, height: view.height } : null,
        view && bars.length ? Math.max(...bars.map((r) => r.bottom)) : null,
        { width: el.offsetWidth, height: el.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      );
      setCompleteAt((old) => (old && old.left === next.left && old.top === next.top ? old : next));
    };
    tick();
    const timer = setInterval(tick, 100);
    return () => clearInterval(timer);
  }, [finished]);

  // The toast stack keeps out from under the cards: it hears whenever they move.
  useLayoutEffect(() => {
    window.dispatchEvent(new Event(CARDS_MOVED));
  }, [active, finished, place, completeAt, covered, underPopover]);

  if (!active) return null;
  if (finished)
    return (
      <div
        ref={completeCard}
        className="coach-card complete"
        role="dialog"
        aria-label="Lesson complete"
        hidden={covered || undefined}
        style={completeAt ?? { visibility: "hidden" }}
      >
        <Illustration name="nameTag" />
        <h3>Lesson complete</h3>
        {toCheck ? (
          <>
            <p className="coach-title">Your name tag is exported</p>
            <p>
              {toCheck === 1 ? "The Print tab lists 1 thing" : `The Print tab lists ${toCheck} things`} to check before
              you print. Open the file in Bambu Studio: the tag and your name print in their own filaments. Change
              anything here and export again.
            </p>
          </>
        ) : (
          <>
            <p className="coach-title">Your name tag is ready to print</p>
            <p>
              Open the file in Bambu Studio: the tag and your name print in their own filaments. Change anything here
              and export again.
            </p>
          </>
        )}
        <Dots step={LESSON_DONE} />
        <div className="coach-actions">
          <button
            type="button"
            onClick={() => {
              lessons.endLesson();
              screens.showHome();
            }}
          >
            Back to Home
          </button>
          <button ref={done} type="button" className="primary" onClick={() => lessons.endLesson()}>
            Done
          </button>
        </div>
      </div>
    );
  const step = lesson!.step;
  return (
    <>
      {ring && !covered ? (
        <div
          className="coach-ring"
          aria-hidden="true"
          style={{ left: ring.left - 4, top: ring.top - 4, width: ring.width + 8, height: ring.height + 8 }}
        />
      ) : null}
      <div
        ref={card}
        className="coach-card"
        role="dialog"
        aria-label="Lesson: Make a name tag"
        hidden={covered || underPopover || undefined}
        data-arrow={place?.arrow ?? undefined}
        style={{
          left: place?.left ?? 0,
          top: place?.top ?? 0,
          ["--arrow-at" as string]: `${place?.arrowAt ?? 0}px`,
        }}
      >
        <p className="coach-eyebrow">Make a name tag</p>
        <p className="coach-step">{`Step ${step + 1} of 5`}</p>
        <h3 className="coach-title">{LESSON_STEPS[step]!.title}</h3>
        <p aria-live="polite">{sentence}</p>
        <Dots step={step} />
        <div className="coach-actions">
          <button type="button" onClick={() => lessons.skipLesson()}>
            Skip lesson <kbd>Esc</kbd>
          </button>
        </div>
      </div>
    </>
  );
}
