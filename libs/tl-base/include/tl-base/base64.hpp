// Standard base64 (RFC 4648 alphabet, with padding): pictures that travel as text, and the raw
// bodies and byte answers of the line-based host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// None for text that is not padded standard base64 (no blanks, no line breaks).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tl
