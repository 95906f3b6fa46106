// File names as the page shows and sorts them.

const MODEL = /\.(stl|3mf|obj)$/i;
const PICTURE = /\.(png|jpe?g|webp|gif)$/i;
const OUTLINE = /\.svg$/i;

export const isModelFile = (path: string): boolean => MODEL.test(path);
export const isPictureFile = (path: string): boolean => PICTURE.test(path);
export const isOutlineFile = (path: string): boolean => OUTLINE.test(path);

/** The name after the last "/" or "\". */
export function shownFileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** "12.0 × 8.5 × 3.0 mm". */
export function sizeText(size: readonly [number, number, number] | readonly number[]): string {
  return `${size.map((n) => n.toFixed(1)).join(" × ")} mm`;
}
