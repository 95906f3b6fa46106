// Traces the reference picture of the "Box with lid" sample to 1,024 samples in Chromium
// (SwiftShader) on the harness page and writes it into the tree. Run again only when the picture
// is meant to change, and look at it before keeping it:
//   npx vite-node tests/photo/make-reference.ts
import { readFile, writeFile } from "node:fs/promises";
import { hostBuiltPage } from "../browser/serve";
import { REFERENCE_MODEL, REFERENCE_PNG, REFERENCE_SAMPLES, REFERENCE_SCENE } from "./reference";

const host = await hostBuiltPage({ page: "tests/photo/index.html", webgl: true });
try {
  const page = await host.browser.newPage({ viewport: { width: 700, height: 450 } });
  await page.goto(`${host.url}tests/photo/index.html`);
  await page.waitForFunction(() => "photoHarness" in window);
  const png = await page.evaluate(
    async ([bytes, scene, samples]) => {
      const h = (window as unknown as { photoHarness: Record<string, (...a: unknown[]) => unknown> }).photoHarness;
      const opened = (await h.open(bytes, scene)) as { ok?: boolean; error?: string };
      if (!opened.ok) throw new Error(opened.error);
      h.trace(samples);
      return (await h.png()) as number[];
    },
    [[...(await readFile(REFERENCE_MODEL))], REFERENCE_SCENE, REFERENCE_SAMPLES] as const,
  );
  await writeFile(REFERENCE_PNG, new Uint8Array(png));
  console.log(`wrote ${REFERENCE_PNG} (${REFERENCE_SAMPLES} samples)`);
} finally {
  await host.close();
}
