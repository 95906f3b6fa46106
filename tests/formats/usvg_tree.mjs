// usvg's resolved tree of each drawing, through resvg-js: for every name.svg in the input folder
// that usvg reads, name.usvg.svg in the output folder holds its toString() (the drawing written
// as resolved paths in groups with matrices). A drawing usvg refuses gets no file.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Resvg } from "@resvg/resvg-js";

const [input, output] = process.argv.slice(2);
for (const name of readdirSync(input).filter((n) => n.endsWith(".svg"))) {
  try {
    const tree = new Resvg(readFileSync(join(input, name)), { font: { loadSystemFonts: false } });
    writeFileSync(join(output, name.replace(/\.svg$/, ".usvg.svg")), tree.toString());
  } catch (error) {
    console.error(`${name}: ${error}`);
  }
}
