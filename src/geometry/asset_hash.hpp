// The content hashes of imported assets: the first 8 bytes of an asset's SHA-256 digest, or
// the hash its description file already holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillmere::geometry {

// The first 8 bytes of the SHA-256 digest of `bytes`, big-endian.
std::uint64_t sha256_prefix64(std::string_view bytes);

// The hash in the `hash` member of `{id}.json` in `folder` when it is hexadecimal text of at
// most 64 bits (an optional "+", either case); otherwise, whatever the reason, the SHA-256
// prefix of `bytes`. Never fails.
std::uint64_t asset_file_hash(const std::filesystem::path& folder, std::string_view id,
                              std::string_view bytes);

}  // namespace quillmere::geometry
