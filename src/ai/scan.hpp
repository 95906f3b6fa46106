// Walking text that may hold ill-formed UTF-8 one scalar at a time, for the searches in
// program output.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::ai::detail {

struct Scalar {
    char32_t value;
    std::size_t size;  // bytes taken; an ill-formed byte is taken alone
};

inline Scalar scalar_at(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    if (len == 1) return {c, 1};
    char32_t cp = c & (0xFFu >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {c, 1};
        cp = (cp << 6) | (next & 0x3F);
    }
    return {cp, len};
}

}  // namespace quillmere::ai::detail
