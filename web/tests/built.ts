// The programs of the C++ test build that the page's tests drive. scripts/test builds them
// (build/test, configured with QM_AUTOMATION) before it runs these tests; run alone, a test
// that needs one skips and says which and how to build it. Under CI=true the set-up builds and
// installs everything, so a missing program or file fails the test file instead of skipping it.
import { existsSync } from "node:fs";
import { resolve } from "node:path";

export interface BuiltProgram {
  /** The program's path, or null when it is not built. */
  path: string | null;
  /** Why it is missing, for the skip message. */
  missing: string;
}

/** The program named by `variable`, else `relative` inside QM_BUILD_DIR (default ../build/test). */
export function builtProgram(variable: string, relative: string): BuiltProgram {
  const build = process.env.QM_BUILD_DIR ?? resolve(import.meta.dirname, "../../build/test");
  const path = process.env[variable] ?? resolve(build, relative);
  if (existsSync(path)) return { path, missing: "" };
  const missing = `${path} is not built (scripts/test builds it; or set ${variable} to the program)`;
  missingUnderCi(missing);
  return { path: null, missing };
}

/** Whether a file from outside the tree is there (a package's file, the Copilot runtime). */
export function installed(path: string, how: string): boolean {
  if (existsSync(path)) return true;
  missingUnderCi(`${path} is missing (${how})`);
  return false;
}

function missingUnderCi(missing: string) {
  if (process.env.CI === "true") throw new Error(`Missing under CI=true, where the set-up installs it: ${missing}`);
}
