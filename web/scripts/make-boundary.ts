// Writes the modules made from the back end's lists (scripts/boundary.ts); with --check it only
// tells which written module no longer matches its list, and fails.
import { existsSync, writeFileSync } from "node:fs";
import { BOUNDARY, formatted, readRoot, rootPath } from "./boundary";

const check = process.argv.includes("--check");
let stale = 0;
for (const { list, module, make } of BOUNDARY) {
  const made = await formatted(module, make(readRoot(list)));
  if (existsSync(rootPath(module)) && made === readRoot(module)) continue;
  if (check) {
    console.error(`${module} no longer matches ${list}: run \`npm run boundary\` in web/.`);
    stale++;
  } else {
    writeFileSync(rootPath(module), made);
    console.log(`wrote ${module}`);
  }
}
process.exit(stale === 0 ? 0 : 1);
