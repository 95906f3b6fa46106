// Asset content hashes: the store's SHA-256 text read back as a number, or the description's.
#include "asset_hash.hpp"

#include <optional>
#include <string>

#include "projects/assets.hpp"
#include "projects/opening.hpp"

namespace quillmere::geometry {
namespace {

std::optional<std::uint64_t> parse_hex(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (value >> 60) return std::nullopt;  // a fifth nibble would not fit
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

std::uint64_t sha256_prefix64(std::string_view bytes) {
    // The store writes the same prefix as 16 hex digits; one SHA-256 for the whole system.
    return *parse_hex(projects::content_hash(bytes));
}

std::uint64_t asset_file_hash(const std::filesystem::path& folder, std::string_view id,
                              std::string_view bytes) {
    const auto metadata = projects::read_json_value(folder / (std::string(id) + ".json"));
    if (metadata && metadata->is_object()) {
        const tl::json::Object& members = metadata->as_object();
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            if (it->key != "hash") continue;
            if (it->value.is_string())
                if (auto hash = parse_hex(it->value.as_string())) return *hash;
            break;
        }
    }
    return sha256_prefix64(bytes);
}

}  // namespace quillmere::geometry
