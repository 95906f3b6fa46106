// The page's recipe logic, in Node and then in Debian's Chromium on the built page: the cases
// and their anchors are in tests/recipe-bench/cases.ts, so both runs measure the same work.
//   npm run bench:recipe
import { loadavg } from "node:os";
import { recipeBench } from "../tests/recipe-bench/cases";
import { hostBuiltPage } from "../tests/browser/serve";

async function main() {
  console.log(
    `load average ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  console.log("Node:");
  for (const line of recipeBench()) console.log(`  ${line}`);
  const host = await hostBuiltPage({ page: "tests/recipe-bench/index.html" });
  try {
    const page = await host.browser.newPage();
    await page.goto(`${host.url}tests/recipe-bench/index.html`);
    await page.waitForFunction(() => "recipeBench" in window);
    const lines = await page.evaluate(() => (window as unknown as { recipeBench: () => string[] }).recipeBench());
    console.log(`Chromium ${host.browser.version()}:`);
    for (const line of lines) console.log(`  ${line}`);
  } finally {
    await host.close();
  }
}

void main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
