// The chat panel's card while no AI engine is ready: what chat does, and the engine's sign-in.
import { Illustration } from "../brand/Illustration";
import { usePage, useWorkbench } from "../workbench/context";
import { CopilotCard, VintrelCard } from "./AccountCards";
import type { EngineNeed } from "./engine";

export function onboardingHeading(kind: string | undefined): string {
  if (kind === "copilot") return "Design with GitHub Copilot";
  if (kind === "byok" || kind === "local") return "Design with AI";
  return "Design with Vintrel AI";
}

export function Onboarding({ need }: { need: EngineNeed }) {
  const { screens } = usePage();
  const kind = useWorkbench((s) => s.settings?.ai?.kind);
  // A build that cannot sign in to Vintrel leaves another engine the only way on: it comes first,
  // as the card's main button, above the sign-in that cannot be used.
  const vintrelUnusable = useWorkbench((s) => need === "vintrel-sign-in" && s.account?.configured === false);
  const choose = (
    <p className="chat-choose-engine">
      GitHub Copilot, your own API key or a local model?{" "}
      <button type="button" className={vintrelUnusable ? "primary" : "link"} onClick={() => screens.openSettings("ai")}>
        Choose the AI in Settings
      </button>
    </p>
  );
  return (
    <div className="chat-onboarding">
      <Illustration name="copilot" />
      <h3>{onboardingHeading(kind)}</h3>
      <p>
        Describe a model, or attach a sketch, photo or model file (STL, 3MF, OBJ), and the AI builds it; then refine it
        together. Modeling by hand works without signing in: add shapes from the Shapes panel.
      </p>
      {vintrelUnusable ? choose : null}
      {need === "copilot-sign-in" ? <CopilotCard /> : <VintrelCard onboarding />}
      {vintrelUnusable ? null : choose}
    </div>
  );
}
