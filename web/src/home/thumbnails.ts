// Design thumbnails as object URLs, one request per design id and key. The back end draws them
// on its own light background; the page clears that background so that a card shows the model
// on the card's own colour in either theme.
import type { CommandClient } from "../api/client";

const cache = new Map<string, Promise<string | null>>();

/** The renderer's flat background, which every thumbnail it draws starts from. */
export const THUMB_BACKGROUND = [236, 239, 234] as const;
/** The outline ink round the model's silhouette, which its edge pixels blend with the background. */
const THUMB_INK = [38, 52, 50] as const;
/** How far a pixel may stray from the background in any channel and still be background. */
const NEAR = 3;
/** How far an edge pixel may stray from the line between background and ink and still be
 * taken for a blend of the two. */
const BLEND_SLACK = 28;

/**
 * Makes the renderer's background transparent in RGBA pixels, in place: the background pixels
 * reached from the picture's border, and the silhouette's pixels that blend it with the outline
 * ink, which become ink with the blend's coverage. A picture whose corners are not all background
 * (a photo standing in for the thumbnail) is left as it is. Answers whether anything changed.
 */
export function clearBackground(px: Uint8ClampedArray, width: number, height: number): boolean {
  const n = width * height;
  if (!n || px.length < n * 4) return false;
  const [br, bg, bb] = THUMB_BACKGROUND;
  const isBackground = (i: number) =>
    Math.abs(px[i * 4]! - br) <= NEAR && Math.abs(px[i * 4 + 1]! - bg) <= NEAR && Math.abs(px[i * 4 + 2]! - bb) <= NEAR;
  const corners = [0, width - 1, n - width, n - 1];
  if (!corners.every(isBackground)) return false;
  // Background reached from the border through background: a light patch inside the model stays.
  const cleared = new Uint8Array(n);
  const todo: number[] = [];
  const visit = (i: number) => {
    if (cleared[i] || !isBackground(i)) return;
    cleared[i] = 1;
    todo.push(i);
  };
  for (let x = 0; x < width; x++) {
    visit(x);
    visit(n - width + x);
  }
  for (let y = 0; y < height; y++) {
    visit(y * width);
    visit(y * width + width - 1);
  }
  while (todo.length) {
    const i = todo.pop()!;
    const x = i % width;
    if (x > 0) visit(i - 1);
    if (x < width - 1) visit(i + 1);
    if (i >= width) visit(i - width);
    if (i < n - width) visit(i + width);
  }
  const ink = THUMB_INK;
  const span = [ink[0] - br, ink[1] - bg, ink[2] - bb];
  const spanSq = span[0]! ** 2 + span[1]! ** 2 + span[2]! ** 2;
  for (let i = 0; i < n; i++) {
    if (cleared[i]) {
      px[i * 4 + 3] = 0;
      continue;
    }
    const x = i % width;
    const nextToCleared =
      (x > 0 && cleared[i - 1]) ||
      (x < width - 1 && cleared[i + 1]) ||
      (i >= width && cleared[i - width]) ||
      (i < n - width && cleared[i + width]);
    if (!nextToCleared) continue;
    // The silhouette's pixels: how much ink lies over the background in each.
    const d = [px[i * 4]! - br, px[i * 4 + 1]! - bg, px[i * 4 + 2]! - bb];
    const a = Math.min(1, Math.max(0, (d[0]! * span[0]! + d[1]! * span[1]! + d[2]! * span[2]!) / spanSq));
    const off = Math.max(...d.map((v, c) => Math.abs(v - a * span[c]!)));
    if (off > BLEND_SLACK) continue;
    px[i * 4] = ink[0];
    px[i * 4 + 1] = ink[1];
    px[i * 4 + 2] = ink[2];
    px[i * 4 + 3] = Math.round(a * 255);
  }
  return true;
}

/** The PNG with its background cleared, or the PNG as it came when it cannot be redrawn here. */
async function withClearBackground(png: Blob): Promise<Blob> {
  if (typeof createImageBitmap !== "function" || typeof OffscreenCanvas === "undefined") return png;
  try {
    const bitmap = await createImageBitmap(png);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext("2d");
    if (!g) return png;
    g.drawImage(bitmap, 0, 0);
    bitmap.close();
    const image = g.getImageData(0, 0, canvas.width, canvas.height);
    if (!clearBackground(image.data, image.width, image.height)) return png;
    g.putImageData(image, 0, 0);
    return await canvas.convertToBlob({ type: "image/png" });
  } catch {
    return png;
  }
}

export function thumbnailUrl(
  client: Pick<CommandClient, "thumbnail">,
  id: string,
  key: string,
): Promise<string | null> {
  const k = `${id}\u0000${key}`;
  let url = cache.get(k);
  if (!url) {
    url = client.thumbnail(id).then(
      async (bytes) =>
        typeof URL.createObjectURL === "function"
          ? URL.createObjectURL(await withClearBackground(new Blob([bytes], { type: "image/png" })))
          : null,
      () => null,
    );
    cache.set(k, url);
  }
  return url;
}
