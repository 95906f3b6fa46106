// Design thumbnails as object URLs, one request per design id and key.
import type { CommandClient } from "../api/client";

const cache = new Map<string, Promise<string | null>>();

export function thumbnailUrl(
  client: Pick<CommandClient, "thumbnail">,
  id: string,
  key: string,
): Promise<string | null> {
  const k = `${id}\u0000${key}`;
  let url = cache.get(k);
  if (!url) {
    url = client.thumbnail(id).then(
      (bytes) =>
        typeof URL.createObjectURL === "function"
          ? URL.createObjectURL(new Blob([bytes], { type: "image/png" }))
          : null,
      () => null,
    );
    cache.set(k, url);
  }
  return url;
}
