/*
 * Looks up embedded, Brotli-compressed files by request path, unpacks them and builds the script
 * policy that goes with a page. Path lookup tries several candidate keys, each through a binary
 * search over the table. The key of the asset found also selects the page's own script hashes.
 */
#include "platform/shell/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>
#include <glib.h>

namespace tl::platform::shell {

const EmbeddedAsset* asset_by_key(const EmbeddedAssets& assets, std::string_view key) {
    // The binary search needs the table sorted by key in the same byte order that string_view
    // compares with; an entry out of order may not be found.
    auto it =
        std::lower_bound(assets.table.begin(), assets.table.end(), key,
                         [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    if (it == assets.table.end() || it->key != key) return nullptr;
    return &*it;
}

const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    if (!path.empty()) {
        std::string key = "/";
        key += path;
        // For "/docs" this tries "/docs", then "/docs.html", then "/docs/index.html"; an exact key
        // wins.
        for (std::string_view suffix : {"", ".html", "/index.html"}) {
            std::string candidate = key + std::string(suffix);
            if (const auto* a = asset_by_key(assets, candidate)) return a;
        }
    }
    // An empty path and an unknown one both end at the root page; the result is null only if the
    // table lacks that too.
    return asset_by_key(assets, "/index.html");
}

std::expected<std::vector<std::uint8_t>, std::string> asset_bytes(const EmbeddedAsset& asset) {
    std::vector<std::uint8_t> out(asset.size);
    // Goes in as the buffer's capacity and comes out as the number of bytes written, so a stream
    // shorter than the recorded size is caught below.
    std::size_t written = out.size();
    auto result =
        BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &written, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size)
        return std::unexpected("The embedded file " + std::string(asset.key) +
                               " is damaged and cannot be served.");
    return out;
}

bool is_html(const EmbeddedAsset& asset) {
    return asset.content_type == "text/html";
}

std::string page_policy(const EmbeddedAssets& assets, std::string_view base_policy,
                        std::string_view key) {
    std::string policy(base_policy);
    // The separator is added only after a non-empty base, so the policy never starts with a
    // semicolon.
    if (!policy.empty()) policy += "; ";
    policy += "script-src 'self'";
    for (auto h : assets.global_script_hashes) {
        policy += ' ';
        policy += h;
    }
    for (const auto& page : assets.page_script_hashes) {
        if (page.key != key) continue;
        for (auto h : page.hashes) {
            policy += ' ';
            policy += h;
        }
    }
    return policy;
}

std::string script_hash_source(std::string_view script) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()),
                      static_cast<gssize>(script.size()));
    guint8 digest[32];
    // In: the room in the digest buffer; out: the digest's length, which the encoding uses.
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, length);
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

}  // namespace tl::platform::shell
