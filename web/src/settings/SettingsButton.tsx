// The top bar's end: the Vintrel balance chip, the GitHub login and the Settings button, whose
// dot says the chosen AI is not set up yet.
import { tipAttributes } from "../controls/tooltip";
import { canStartTurn, currentTier, engineNeeds } from "../chat/engine";
import { money } from "../chat/words";
import { usePage, useWorkbench } from "../workbench/context";

export function BalanceChip() {
  const { screens } = usePage();
  const settings = useWorkbench((s) => s.settings);
  const account = useWorkbench((s) => s.account);
  const tiers = useWorkbench((s) => s.tiers);
  const ai = settings?.ai;
  if (ai?.kind !== "vintrel" || !account?.signedIn || typeof account.balanceMicros !== "number") return null;
  const amount = money(account.balanceMicros);
  const low = !canStartTurn(account, currentTier(tiers, (ai.tier as string) ?? (settings?.tier as string)));
  return (
    <button
      type="button"
      className="chip balance-chip"
      aria-label={`Vintrel balance ${amount}`}
      {...tipAttributes(
        `Vintrel balance ${amount}`,
        null,
        low ? "Too low to start a turn on this tier: buy credits" : "Buy credits and see usage in Settings › AI",
      )}
      onClick={() => screens.openSettings("ai")}
    >
      {amount}
      {low ? <span className="dot" aria-hidden="true" /> : null}
    </button>
  );
}

export function GithubLogin() {
  const kind = useWorkbench((s) => s.settings?.ai?.kind);
  const auth = useWorkbench((s) => s.auth);
  if (kind !== "copilot" || !auth?.signedIn || !auth.login) return null;
  return (
    <span className="github-login" {...tipAttributes("Signed in to GitHub Copilot")}>
      {auth.login}
    </span>
  );
}

export function SettingsButton() {
  const { screens } = usePage();
  const notReady = useWorkbench(
    (s) =>
      s.settings !== null &&
      engineNeeds({
        settings: s.settings,
        auth: s.auth,
        account: s.account,
      }) !== null,
  );
  return (
    <button
      type="button"
      className="icon settings-button"
      aria-label="Settings"
      {...tipAttributes("Settings", null, notReady ? "Set up AI to design with chat" : null)}
      onClick={() => screens.openSettings(null)}
    >
      <span aria-hidden="true">⚙</span>
      {notReady ? <span className="dot" aria-hidden="true" /> : null}
    </button>
  );
}
