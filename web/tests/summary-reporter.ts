// Closes a test run with one plain line, "Vitest: N passed, N failed, N skipped", that tools
// reading the last lines of a run understand without knowing Vitest, preceded by the name of
// every skipped test, so that a skip is seen rather than counted.
import { writeFileSync } from "node:fs";
import type { Reporter, TestModule } from "vitest/node";

export default class SummaryReporter implements Reporter {
  async onTestRunEnd(modules: ReadonlyArray<TestModule>, errors: ReadonlyArray<unknown>) {
    let passed = 0;
    let failed = errors.length;
    const skipped: string[] = [];
    for (const module of modules) {
      if (module.state() === "failed" && [...module.children.allTests()].length === 0) failed++;
      for (const test of module.children.allTests()) {
        const state = test.result().state;
        if (state === "passed") passed++;
        else if (state === "failed") failed++;
        else if (state === "skipped") skipped.push(`${module.moduleId.replace(/^.*\/web\//, "")} > ${test.fullName}`);
      }
    }
    // The default reporter prints its summary alongside this hook; let it go first.
    await new Promise((resolve) => setImmediate(resolve));
    for (const name of skipped) console.log(`Vitest skipped: ${name}`);
    console.log(`Vitest: ${passed} passed, ${failed} failed, ${skipped.length} skipped`);
    // scripts/test's closing summary reads the same counts.
    const summary = process.env.QM_VITEST_SUMMARY;
    if (summary) writeFileSync(summary, JSON.stringify({ passed, failed, skipped }));
  }
}
