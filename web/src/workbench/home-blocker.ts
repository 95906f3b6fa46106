// Why the home screen cannot leave the open design now (a running task holds it), or null.
// Kept apart from the screen so that commands elsewhere can ask without importing the screen.
export function homeBlocker(job: { kind: string } | null): string | null {
  if (!job || job.kind === "edit") return null;
  return job.kind === "chat"
    ? "The AI is working on this design. Wait for it, or stop it first."
    : "Wait for the current task to finish.";
}
