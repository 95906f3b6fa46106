// The page's built files, compiled into the executable, and how the shell finds and serves
// them.
//
// The table itself is generated at build time from the front end's build (see
// src/config/embed_assets.py); this header only describes its shape, so that the shell can
// serve any table and tests can hand it a small one.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform::shell {

// One built file: its key (the path from the page root, beginning with "/"), the content type
// it is served with, and its bytes, brotli-compressed.
struct EmbeddedAsset {
    std::string_view key;
    std::string_view content_type;
    std::span<const std::uint8_t> brotli;
    std::size_t size = 0;  // decompressed length
};

// The content-security hashes of one HTML page's inline scripts, each in the form the policy
// uses: 'sha256-<base64 of the digest>', quotes included.
struct PageScriptHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

// Everything the build embeds: the asset table, sorted by key, the hashes that apply to every
// HTML page (the shell's own start-up scripts), and the per-page hashes.
struct EmbeddedAssets {
    std::span<const EmbeddedAsset> table;
    std::span<const std::string_view> global_script_hashes;
    std::span<const PageScriptHashes> page_script_hashes;
};

// --- Lookup -----------------------------------------------------------------------------------

// The asset a request path names. An empty path means index.html; otherwise a leading "/" is
// skipped and the key is tried unchanged, then with ".html", then with "/index.html", then
// index.html itself. So every path that names no asset yields the entry page; null only when
// the table has no index.html either. A query or fragment is not part of the path: the caller
// strips it. Binary search, no allocation beyond the candidate keys.
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path);

// The exact entry for `key` ("/index.html"), or null.
const EmbeddedAsset* asset_by_key(const EmbeddedAssets& assets, std::string_view key);

// The asset's bytes, decompressed (each call decompresses again: the table holds only the
// compressed form). Fails with a sentence when the stored data is not what the build wrote.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> asset_bytes(const EmbeddedAsset& asset);

// --- Security policy --------------------------------------------------------------------------

// True for the content types the policy header goes on.
bool is_html(const EmbeddedAsset& asset);

// The policy an HTML page is served with: `base_policy` (the configured directives, joined by
// "; "), then a script-src directive of 'self', the global hashes and the page's own hashes.
// The page shell carries no nonce placeholder, so no nonce is added.
std::string page_policy(const EmbeddedAssets& assets, std::string_view base_policy,
                        std::string_view key);

// The policy source that allows an inline script with exactly this text: 'sha256-' and the
// base64 of its SHA-256 digest, in single quotes (53 characters).
std::string script_hash_source(std::string_view script);

}  // namespace tl::platform::shell
