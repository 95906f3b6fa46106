// Made from src/records/include/records/page_sentences.def by web/scripts/boundary.ts (npm run boundary); edit the list, not this file.

/** A back-end sentence; `words` are what the page looks for in a text instead of the whole. */
export interface Sentence {
  readonly sentence: string;
  readonly words?: readonly string[];
}

export const SENTENCES = {
  supersededPreview: { sentence: "Superseded by a newer preview." },
  previewGone: { sentence: "That preview is no longer available." },
  previewCancelled: { sentence: "Preview cancelled." },
  staleEpoch: { sentence: "This model changed in the meantime. Refresh and try again." },
  editSuperseded: {
    sentence: "Edit cancelled or superseded; the current model was kept.",
    words: ["was kept", "unchanged", "as it was"],
  },
  buildFailed: {
    sentence: "Model unchanged. The last build failed: {}",
    words: ["Model unchanged. The last build failed"],
  },
  outputAllowance: {
    sentence:
      "{} used its whole output allowance twice in a row without producing a design{}. The saved model is unchanged. Ask for the model in stages, for example the main shapes first and details next{}.",
    words: ["whole output allowance"],
  },
  modelUnusable: {
    sentence: "Could not use the model `{}`. Choose another model.",
    words: ["Could not use the model", "Could not use the AI model"],
  },
  tierWithoutPictures: {
    sentence: "This Vintrel AI tier doesn't read pictures. Choose another tier, or send the message without them.",
    words: ["doesn't read pictures"],
  },
  modelWithoutPictures: {
    sentence: "The AI model `{}` doesn't read pictures. Choose one that does, or send the message without them.",
    words: ["doesn't read pictures"],
  },
  tooSlow: {
    sentence: "{} took longer than 40 minutes; the saved model was kept.",
    words: ["took longer than {n} minutes"],
  },
  nothingDone: { sentence: "{} finished without a reply or a build.", words: ["finished without a reply or a build"] },
  byokKeyRefused: { sentence: "Your AI provider didn't accept the API key. Check it in Settings.", words: ["API key"] },
  localRefused: { sentence: "The local model server refused the request. Check its settings.", words: ["local model"] },
  copilotUnavailable: { sentence: "Copilot's service is unavailable right now.", words: ["unavailable"] },
  engineUnavailable: { sentence: "{} is unavailable right now.", words: ["unavailable"] },
  copilotName: { sentence: "Copilot", words: ["Copilot", "GitHub", "premium request"] },
  vintrelName: { sentence: "Vintrel AI", words: ["Vintrel AI"] },
  vintrelMaker: { sentence: "Vintrel", words: ["Vintrel"] },
  copilotSignedOut: { sentence: "Sign in to GitHub Copilot to design with chat." },
  copilotSlowStart: {
    sentence: "Copilot is taking a while to start on this computer. Checking the sign-in again…",
    words: ["taking a while", "timed out", "time out", "time limit", "still starting"],
  },
  signInCancelled: { sentence: "Sign-in cancelled." },
  vintrelSignedOut: { sentence: "Sign in to Vintrel to use Vintrel AI.", words: ["Sign in to Vintrel"] },
  vintrelSignInEnded: { sentence: "Sign in to Vintrel again to keep using Vintrel AI.", words: ["Sign in to Vintrel"] },
  vintrelCredits: {
    sentence: "Your Vintrel balance is too low to continue. Buy credits to keep using Vintrel AI.",
    words: ["Buy credits", "Vintrel balance"],
  },
  vintrelSuspended: {
    sentence: "Your Vintrel account is on hold. Contact Vintrel support to sort it out.",
    words: ["Vintrel account is on hold"],
  },
  vintrelUpdate: {
    sentence: "Update this app to keep using Vintrel AI.",
    words: ["Update this app", "Update Quillmere"],
  },
} as const satisfies Record<string, Sentence>;
