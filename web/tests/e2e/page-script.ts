// A test-only page module of this folder bundled into one script, for a browser context to run
// before the page's own scripts (`context.addInitScript`).
import { resolve } from "node:path";
import { build } from "vite";

export async function pageScript(file: string, name: string): Promise<string> {
  const result = await build({
    root: resolve(import.meta.dirname, "../.."),
    configFile: false,
    logLevel: "silent",
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, file), formats: ["iife"], name },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  return (outputs[0] as { output: { code: string }[] }).output[0]!.code;
}
