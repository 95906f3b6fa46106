// The account cards of the Vintrel account and the GitHub sign-in, in Settings and onboarding.
import { useStore } from "zustand";
import { SENTENCES } from "../api/sentences";
import { usePage, useWorkbench } from "../workbench/context";
import { money } from "./words";

export function VintrelCard({ onboarding = false }: { onboarding?: boolean }) {
  const { chat } = usePage();
  const account = useWorkbench((s) => s.account);
  const login = useWorkbench((s) => s.vintrelLogin);
  const code = login.code;
  const signedIn = !!account?.signedIn;
  return (
    <section className="account-card" aria-label={signedIn ? "Vintrel account" : "Vintrel AI"}>
      <h3>{signedIn ? "Vintrel account" : "Vintrel AI"}</h3>
      <p>
        {signedIn
          ? `Signed in as ${account!.email || account!.name || "your Vintrel account"}.`
          : "Sign in to your Vintrel account to design with Vintrel AI. You pay as you go from prepaid credits. Your requests and the current design are sent to Vintrel AI."}
      </p>
      {signedIn && !onboarding ? (
        <>
          <p className="account-balance">
            Balance{" "}
            <strong data-owing={(account!.balanceMicros ?? 0) < 0 || undefined}>
              {account!.balanceMicros === null ? "Unknown right now" : money(account!.balanceMicros)}
            </strong>
          </p>
          {account!.status === "suspended" ? (
            <p>
              Your Vintrel account is on hold.{" "}
              <button type="button" className="link" onClick={() => void chat.openVintrelPage("support")}>
                Contact support
              </button>
            </p>
          ) : null}
          <div className="account-actions">
            <button type="button" onClick={() => void chat.openVintrelPage("credits")}>
              Buy credits
            </button>
            <button type="button" onClick={() => void chat.openVintrelPage("usage")}>
              Usage
            </button>
            <button type="button" onClick={() => void chat.vintrelSignOut()}>
              Sign out
            </button>
          </div>
          {account!.error ? (
            <p className="account-note">Vintrel couldn’t be reached, so this may be out of date.</p>
          ) : null}
        </>
      ) : null}
      {!signedIn && !login.running ? (
        <div className="account-actions">
          <button
            type="button"
            className={account?.configured === false ? undefined : "primary"}
            aria-disabled={account?.configured === false || undefined}
            onClick={() => {
              if (account?.configured !== false) void chat.vintrelSignIn();
            }}
          >
            Sign in to Vintrel
          </button>
          {account === null ? <span className="account-note"> Checking for an earlier sign-in…</span> : null}
        </div>
      ) : null}
      {!signedIn && account?.configured === false ? (
        <p className="account-note">This build of Quillmere can’t sign in to Vintrel.</p>
      ) : null}
      {login.running ? (
        code ? (
          <div className="account-code">
            <p>Approve this computer on the Vintrel website. Check that it shows this code:</p>
            <p className="device-code" aria-label="One-time code">
              {code.userCode}
            </p>
            <div className="account-actions">
              <button
                type="button"
                className="primary"
                onClick={() => void chat.openDevicePage(code.verificationUriComplete || code.verificationUri)}
              >
                Open the Vintrel website
              </button>
              <button type="button" onClick={() => chat.cancelVintrelSignIn()}>
                Cancel
              </button>
            </div>
            <p className="account-note">
              Or visit {code.verificationUri} yourself and enter the code. No account yet? Create one there. Waiting for
              you to approve…
            </p>
          </div>
        ) : (
          <div className="account-code">
            <p>Requesting a sign-in code…</p>
            <button type="button" onClick={() => chat.cancelVintrelSignIn()}>
              Cancel
            </button>
          </div>
        )
      ) : null}
      {login.error ? (
        <p className="account-error" role="alert">
          {login.error}
        </p>
      ) : null}
      {!signedIn && account?.error && !login.error && !login.running ? (
        <p className="account-error" role="alert">
          {account.error}
        </p>
      ) : null}
    </section>
  );
}

export function CopilotCard() {
  const { chat } = usePage();
  const auth = useWorkbench((s) => s.auth);
  const { github, openError } = useStore(chat.extra);
  const signedIn = !!auth?.signedIn;
  const problem =
    github.error ||
    openError ||
    (auth?.error && !auth.timedOut && auth.error !== SENTENCES.copilotSignedOut.sentence ? auth.error : "");
  return (
    <section className="account-card" aria-label="GitHub Copilot">
      <h3>GitHub Copilot</h3>
      <p>
        {signedIn
          ? auth!.login
            ? `Signed in as ${auth!.login}. Chat requests use your Copilot plan.`
            : "Signed in. Chat requests use your Copilot plan."
          : "Sign in with the GitHub account that has Copilot. Your requests and the current design are sent to Copilot."}
      </p>
      {!signedIn && auth?.timedOut ? (
        <p className="account-note">
          {auth.error || "Connecting to Copilot…"}{" "}
          <button type="button" className="link" onClick={() => void chat.loadCopilotStatus(true)}>
            Check again
          </button>
        </p>
      ) : null}
      {!signedIn && !github.running && !auth?.timedOut ? (
        <div className="account-actions">
          <button type="button" className="primary" onClick={() => void chat.githubSignIn()}>
            Sign in with GitHub
          </button>
          {auth === null ? <span className="account-note"> Checking for an earlier sign-in…</span> : null}
        </div>
      ) : null}
      {github.running ? (
        github.code ? (
          <div className="account-code">
            <p>Enter this code on GitHub to finish signing in:</p>
            <p className="device-code">{github.code.code}</p>
            <div className="account-actions">
              <button type="button" className="primary" onClick={() => void chat.openGithubCode()}>
                {github.copied ? "Code copied · Open GitHub again" : "Copy code and open GitHub"}
              </button>
              <button type="button" onClick={() => chat.cancelGithubSignIn()}>
                Cancel
              </button>
            </div>
            <p className="account-note">Or visit {github.code.url} yourself. Waiting for you to approve…</p>
          </div>
        ) : (
          <div className="account-code">
            <p>Requesting a sign-in code…</p>
            <button type="button" onClick={() => chat.cancelGithubSignIn()}>
              Cancel
            </button>
          </div>
        )
      ) : null}
      {signedIn ? (
        <div className="account-actions">
          <button type="button" onClick={() => void chat.githubSignOut()}>
            Sign out
          </button>
        </div>
      ) : null}
      {problem ? (
        <p className="account-error" role="alert">
          {problem}{" "}
          <button type="button" className="link" onClick={() => void chat.loadCopilotStatus(true)}>
            Check again
          </button>
        </p>
      ) : null}
    </section>
  );
}
