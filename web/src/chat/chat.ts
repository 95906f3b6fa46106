// Chat turns and the AI accounts: sending a turn as the workbench's one exclusive job, following
// its progress, wording its failure, and keeping the Copilot and Vintrel account states and the
// engine choice that decide whether chat can send.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ShellBridge } from "../api/bridge";
import type { CommandClient } from "../api/client";
import { errorText } from "../api/errors";
import { subscribe } from "../api/events";
import { SENTENCES } from "../api/sentences";
import { wordsIn } from "../api/sentence-words";
import type { Attachment, DeviceCode, ModelProgress, ProjectView } from "../api/types";
import type { Workbench } from "../workbench/pipeline";
import type { AccountStatus, AuthStatus, Provider } from "./engine";
import { freshTurn, turnProgress, type ProgressResult, type TurnProgress } from "./progress";
import { failureLink, wordFailure } from "./words";

export const SIGN_IN_CANCELLED = SENTENCES.signInCancelled.sentence;
export const COPILOT_RETRY_MS = 10_000;
export const ACCOUNT_REFRESH_MS = 10_000;
export const PROGRESS_FRAME_MS = 16;

const STILL_STARTING = wordsIn(SENTENCES.copilotSlowStart);

/** The GitHub sign-in as the shell keeps it. */
export interface GithubLogin {
  code: { code: string; url: string } | null;
  running: boolean;
  error: string;
  copied: boolean;
}

export interface ChatExtra {
  github: GithubLogin;
  /** The page-opening error of the GitHub card. */
  openError: string;
  /** Why the Vintrel tiers could not be read, shown where the tier list goes; "" otherwise. */
  tiersError: string;
}

export type ChatCommands = Pick<
  CommandClient,
  | "send"
  | "cancel"
  | "auth"
  | "signIn"
  | "cancelSignIn"
  | "signOut"
  | "models"
  | "setModel"
  | "account"
  | "vintrelSignIn"
  | "vintrelCancelSignIn"
  | "vintrelSignOut"
  | "tiers"
  | "openVintrel"
  | "openDevicePage"
  | "setProvider"
  | "setTier"
>;

export interface ChatOptions {
  client: ChatCommands;
  bridge: ShellBridge | null;
  workbench: Workbench;
  /** Opens the settings dialog at a section. */
  openSettings?: (section: string) => void;
  now?: () => number;
}

const failedFirstLoad = (error: string): AccountStatus => ({
  signedIn: false,
  email: null,
  name: null,
  balanceMicros: null,
  status: null,
  error,
  configured: true,
});

export function createChat({ client, bridge, workbench, openSettings, now = Date.now }: ChatOptions) {
  const store = workbench.store;
  const get = store.getState;
  const extra: StoreApi<ChatExtra> = createStore<ChatExtra>()(() => ({
    github: { code: null, running: false, error: "", copied: false },
    openError: "",
    tiersError: "",
  }));

  let stopped = false;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let lastAccountLoad = -Infinity;
  let askedCopilot = false;

  const setSettings = workbench.setSettings;
  const notice = (error: unknown) => workbench.showNotice(errorText(error));

  // ---- turns ---------------------------------------------------------------------------------

  async function sendChat(prompt: string, attachments: readonly Attachment[], selection: string[] = []) {
    stopped = false;
    let answered = false;
    await workbench.runJob({ kind: "chat", status: "Starting…" }, async () => {
      const project = get().project;
      if (!project) return;
      workbench.setTurnTarget({ id: project.id, turn: "" });
      const turn: TurnProgress = freshTurn(
        prompt,
        attachments.map((a) => a.name),
        now(),
      );
      workbench.startTurn(turn);
      workbench.openTab("right", "chat");
      const before = project.messages.length;
      try {
        workbench.applyProjectView(await client.send(project, prompt, attachments, selection));
        answered = true;
      } catch (error) {
        const text = errorText(error);
        await workbench.reopenProject(project.id);
        const view = get().project;
        const last = view?.id === project.id ? view.messages[view.messages.length - 1] : undefined;
        const line =
          view && view.messages.length > before && last?.role === "assistant" && last.text.startsWith("⚠")
            ? last
            : null;
        if (!stopped && !line) workbench.setChatProblem(text);
        const worded = line ? wordFailure(line.text, line.failure) : wordFailure(text);
        if (worded.reason === "sign-in") {
          if (failureLink(worded) === "vintrel-sign-in") void loadAccount();
          else void loadCopilotStatus();
        } else if (worded.reason === "credits" || worded.reason === "suspended") void loadAccount();
      }
    });
    return answered;
  }

  function stopWork() {
    const s = get();
    if (s.job?.kind === "chat") stopped = true;
    if (s.project) void client.cancel(s.project.id).catch(() => {});
  }

  function askInChat(text: string) {
    workbench.setAsk({ text, at: now() });
    workbench.openTab("right", "chat");
  }

  /** The composer took the question asked. */
  function clearAsk() {
    workbench.setAsk(null);
  }

  // Events arrive far faster than frames while a reply streams: they are applied in order, a
  // frame's worth at a time, as one store change.
  let queued: ModelProgress[] = [];
  let flushing: ReturnType<typeof setTimeout> | null = null;

  function onProgress(event: ModelProgress) {
    queued.push(event);
    flushing ??= setTimeout(flushProgress, PROGRESS_FRAME_MS);
  }

  function flushProgress() {
    flushing = null;
    const events = queued;
    queued = [];
    const s = get();
    let view = {
      turn: s.turn,
      job: s.job,
      draft: s.draft,
      unread: s.unread,
      chatShown: s.right.open && s.right.tab === "chat",
    };
    let target = workbench.turnTarget();
    const patch: NonNullable<ProgressResult["patch"]> = {};
    for (const event of events) {
      const result = turnProgress(view, target, event);
      if (!result.patch) continue;
      target = result.target;
      Object.assign(patch, result.patch);
      view = { ...view, ...result.patch };
    }
    if (Object.keys(patch).length === 0) return;
    workbench.applyTurnProgress(target, patch);
  }

  // ---- Copilot -------------------------------------------------------------------------------

  function clearRetry() {
    if (retry !== null) clearTimeout(retry);
    retry = null;
  }

  async function loadCopilotStatus(reset = false) {
    clearRetry();
    if (reset) workbench.setAccounts({ auth: null });
    let auth: AuthStatus;
    try {
      auth = await client.auth();
    } catch (error) {
      auth = { signedIn: false, login: null, host: null, error: errorText(error), timedOut: false };
    }
    if (!auth.signedIn && (auth.timedOut || (auth.error !== null && STILL_STARTING.test(auth.error)))) {
      workbench.setAccounts({ auth: { ...auth, timedOut: true } });
      retry = setTimeout(() => void loadCopilotStatus(), COPILOT_RETRY_MS);
      return;
    }
    workbench.setAccounts({ auth });
    if (auth.signedIn) void loadModels();
  }

  async function loadModels(refresh = false) {
    try {
      workbench.setAccounts({ models: await client.models(refresh) });
    } catch {
      workbench.setAccounts({ models: null });
    }
  }

  async function chooseCopilotModel(model: string | null, effort: string | null) {
    try {
      setSettings(await client.setModel(model, effort));
    } catch (error) {
      notice(error);
    }
  }

  async function githubSignIn() {
    const login = extra.getState().github;
    if (login.running) return false;
    extra.setState({ github: { code: null, running: true, error: "", copied: false }, openError: "" });
    try {
      const auth = await client.signIn();
      extra.setState({ github: { code: null, running: false, error: "", copied: false } });
      workbench.setAccounts({ auth });
      if (auth.signedIn) {
        if (get().chatProblem && wordFailure(get().chatProblem!).reason === "sign-in") workbench.setChatProblem(null);
        void loadModels();
      }
      return auth.signedIn;
    } catch (error) {
      const text = errorText(error);
      extra.setState({
        github: { code: null, running: false, error: text === SIGN_IN_CANCELLED ? "" : text, copied: false },
      });
      return false;
    }
  }

  function cancelGithubSignIn() {
    void client.cancelSignIn().catch(() => {});
  }

  async function githubSignOut() {
    try {
      workbench.setAccounts({ auth: await client.signOut(), models: null });
    } catch (error) {
      extra.setState((e) => ({ github: { ...e.github, error: errorText(error) } }));
    }
  }

  async function openGithubCode() {
    const code = extra.getState().github.code;
    if (!code) return;
    try {
      await navigator.clipboard?.writeText(code.code);
      extra.setState((e) => ({ github: { ...e.github, copied: true } }));
    } catch {
      // The code is on screen to type by hand.
    }
    try {
      await client.openDevicePage(code.url);
    } catch (error) {
      extra.setState({ openError: errorText(error) });
    }
  }

  // ---- Vintrel -------------------------------------------------------------------------------

  async function loadAccount() {
    lastAccountLoad = now();
    try {
      const account = await client.account();
      workbench.setAccounts({ account });
      if (account.signedIn && !get().tiers) void loadTiers();
    } catch (error) {
      const known = get().account;
      workbench.setAccounts({
        account: known ? { ...known, error: errorText(error) } : failedFirstLoad(errorText(error)),
      });
    }
  }

  async function loadTiers() {
    try {
      workbench.setAccounts({ tiers: await client.tiers() });
      extra.setState({ tiersError: "" });
    } catch (error) {
      // The tier list stays empty; the section says why instead of loading for ever.
      extra.setState({ tiersError: errorText(error) });
    }
  }

  async function vintrelSignIn() {
    if (get().vintrelLogin.running) return false;
    workbench.setAccounts({ vintrelLogin: { code: null, running: true, error: "" } });
    try {
      const account = await client.vintrelSignIn();
      workbench.setAccounts({ account, vintrelLogin: { code: null, running: false, error: "" } });
      const problem = get().chatProblem;
      if (problem && wordFailure(problem).reason === "sign-in") workbench.setChatProblem(null);
      void loadTiers();
      return true;
    } catch (error) {
      const text = errorText(error);
      workbench.setAccounts({
        vintrelLogin: { code: null, running: false, error: text === SIGN_IN_CANCELLED ? "" : text },
      });
      return false;
    }
  }

  function cancelVintrelSignIn() {
    void client.vintrelCancelSignIn().catch(() => {});
  }

  async function vintrelSignOut() {
    try {
      workbench.setAccounts({ account: await client.vintrelSignOut() });
    } catch (error) {
      workbench.setAccounts({ vintrelLogin: { ...get().vintrelLogin, error: errorText(error) } });
    }
  }

  async function openVintrelPage(page: "support" | "credits" | "usage") {
    try {
      await client.openVintrel(page);
    } catch (error) {
      notice(error);
    }
  }

  async function openDevicePage(url: string) {
    try {
      await client.openDevicePage(url);
    } catch (error) {
      workbench.setAccounts({ vintrelLogin: { ...get().vintrelLogin, error: errorText(error) } });
    }
  }

  /** Listens to the account events and reloads on focus; answers the stop function. */
  function watchAccount(): () => void {
    const stops: (() => void)[] = [];
    if (bridge) {
      stops.push(
        subscribe(bridge, "vintrel-code", (code: DeviceCode) =>
          workbench.setAccounts({ vintrelLogin: { ...get().vintrelLogin, code } }),
        ),
      );
      stops.push(
        subscribe(bridge, "vintrel-turn", (turn) => {
          const account = get().account;
          if (account && typeof turn?.balanceMicros === "number")
            workbench.setAccounts({ account: { ...account, balanceMicros: turn.balanceMicros } });
        }),
      );
      stops.push(
        subscribe(bridge, "login-code", (payload) => {
          const p = (payload ?? {}) as { code?: unknown; userCode?: unknown; url?: unknown; verificationUri?: unknown };
          const code = typeof p.code === "string" ? p.code : typeof p.userCode === "string" ? p.userCode : "";
          const url =
            typeof p.url === "string" ? p.url : typeof p.verificationUri === "string" ? p.verificationUri : "";
          if (code) extra.setState((e) => ({ github: { ...e.github, code: { code, url } } }));
        }),
      );
      stops.push(subscribe(bridge, "model-progress", onProgress));
    }
    void loadAccount();
    void loadTiers();
    // The Copilot status is asked once the settings say Copilot is the engine.
    const copilotFirst = () => {
      const s = get();
      if (s.settings?.ai?.kind === "copilot" && s.auth === null && !askedCopilot) {
        askedCopilot = true;
        void loadCopilotStatus();
      }
    };
    stops.push(store.subscribe(copilotFirst));
    copilotFirst();
    const focus = () => {
      if (now() - lastAccountLoad >= ACCOUNT_REFRESH_MS) void loadAccount();
    };
    window.addEventListener("focus", focus);
    return () => {
      for (const stop of stops) stop();
      window.removeEventListener("focus", focus);
      clearRetry();
    };
  }

  // ---- engine --------------------------------------------------------------------------------

  async function chooseProvider(provider: Provider) {
    try {
      setSettings(await client.setProvider(provider));
      if (provider.kind === "copilot" && !get().auth?.signedIn) void loadCopilotStatus();
      return true;
    } catch (error) {
      notice(error);
      return false;
    }
  }

  const chooseVintrelTier = (tier: string) => chooseProvider({ kind: "vintrel", tier });

  async function setTier(tier: string) {
    try {
      setSettings(await client.setTier(tier));
    } catch (error) {
      notice(error);
    }
  }

  return {
    extra,
    sendChat,
    stopWork,
    askInChat,
    clearAsk,
    onProgress,
    flushProgress,
    loadCopilotStatus,
    loadModels,
    chooseCopilotModel,
    githubSignIn,
    cancelGithubSignIn,
    githubSignOut,
    openGithubCode,
    loadAccount,
    loadTiers,
    vintrelSignIn,
    cancelVintrelSignIn,
    vintrelSignOut,
    openVintrelPage,
    openDevicePage,
    watchAccount,
    chooseProvider,
    chooseVintrelTier,
    setTier,
    openSettings: (section: string) => openSettings?.(section),
  };
}

export type Chat = ReturnType<typeof createChat>;

// Every page holds the chat, as `usePage().chat`.
declare module "../workbench/context" {
  interface PageObjects {
    chat: Chat;
  }
}

/** The design's messages as the transcript reads them. */
export type ChatMessages = ProjectView["messages"];
