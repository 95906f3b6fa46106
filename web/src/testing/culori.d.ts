// The few functions of culori the colour tests use as their oracle.
declare module "culori" {
  export type LabColor = { mode: "lab65"; l: number; a: number; b: number };
  export type RgbColor = { mode: "rgb"; r: number; g: number; b: number };
  export function differenceCiede2000(): (a: string | LabColor | RgbColor, b: string | LabColor | RgbColor) => number;
  export function converter(mode: string): (color: string) => { l: number; a: number; b: number };
}
