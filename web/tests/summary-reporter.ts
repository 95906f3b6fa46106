// Closes a test run with one plain line, "Vitest: N passed, N failed", that tools reading the
// last lines of a run understand without knowing Vitest.
import type { Reporter, TestModule } from "vitest/node";

export default class SummaryReporter implements Reporter {
  async onTestRunEnd(modules: ReadonlyArray<TestModule>, errors: ReadonlyArray<unknown>) {
    let passed = 0;
    let failed = errors.length;
    for (const module of modules) {
      if (module.state() === "failed" && [...module.children.allTests()].length === 0) failed++;
      for (const test of module.children.allTests()) {
        const state = test.result().state;
        if (state === "passed") passed++;
        else if (state === "failed") failed++;
      }
    }
    // The default reporter prints its summary alongside this hook; let it go first.
    await new Promise((resolve) => setImmediate(resolve));
    console.log(`Vitest: ${passed} passed, ${failed} failed`);
  }
}
