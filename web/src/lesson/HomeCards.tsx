// The home screen's AI and lesson entries: "Describe it to AI", the Settings button and the
// lesson card.
import { Illustration } from "../brand/Illustration";
import { engineNeeds } from "../chat/engine";
import { tipAttributes } from "../controls/tooltip";
import { describeToAi } from "../palette/commands";
import { usePage, useWorkbench } from "../workbench/context";
import "./coach.css";

export function DescribeButton({ disabled }: { disabled: boolean }) {
  const page = usePage();
  const ready = useWorkbench(
    (s) =>
      s.settings !== null &&
      engineNeeds({
        settings: s.settings,
        auth: s.auth,
        account: s.account,
      }) === null,
  );
  return (
    <button
      type="button"
      disabled={disabled}
      {...tipAttributes(
        "Describe it to AI",
        null,
        ready ? "Say what to make, or attach a sketch or photo" : "Sign in to Vintrel first; it takes a minute",
      )}
      onClick={() => void describeToAi(page)}
    >
      Describe it to AI
    </button>
  );
}

export function HomeSettingsButton() {
  const { screens } = usePage();
  return (
    <button type="button" className="home-settings" onClick={() => screens.openSettings(null)}>
      Settings
    </button>
  );
}

export function LessonCard({ greeting }: { greeting: boolean }) {
  const { lessons } = usePage();
  return (
    <section className="lesson-card" aria-labelledby="lesson-card-title">
      <Illustration name="nameTag" />
      <p className="eyebrow">Learn · 2 minutes</p>
      <h3 id="lesson-card-title">Make a name tag</h3>
      <p>A guided first design: a box, your name on it in a second color, exported for Bambu Studio.</p>
      <button type="button" className={greeting ? "primary" : undefined} onClick={() => void lessons.startLesson()}>
        Start the lesson
      </button>
    </section>
  );
}
