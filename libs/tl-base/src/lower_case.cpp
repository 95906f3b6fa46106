// The full lower-case mapping, from the table generated out of unicode-data at build time.
#include <algorithm>
#include <cstdint>

#include "tl-base/text.hpp"

namespace tl::text {

namespace {

// Only the first `length` entries of `mapping` are meaningful; one character may lower to as many
// as three.
struct LowerCase {
    char32_t code;
    std::uint8_t length;
    char32_t mapping[3];
};

constexpr LowerCase lower_case_table[] = {
#include "lower_case.inc"
};

// Binary search, so the table's rows must ascend by `code`. Null means the character has no row,
// and both callers then keep it unchanged.
const LowerCase* find_lower(char32_t c) {
    const auto* end = std::end(lower_case_table);
    const auto* it = std::lower_bound(std::begin(lower_case_table), end, c,
                                      [](const LowerCase& row, char32_t key) { return row.code < key; });
    return it != end && it->code == c ? it : nullptr;
}

}  // namespace

std::u32string lower_case(char32_t c) {
    if (const LowerCase* row = find_lower(c)) return std::u32string(row->mapping, row->length);
    return std::u32string(1, c);
}

// Each scalar is mapped alone, without regard to its neighbours. Decoding does no checking, so
// `text` must be valid UTF-8.
std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : scalars(text)) {
        // ASCII needs no search; names are mostly ASCII.
        if (c < 0x80) {
            // The two ASCII cases lie 32 apart: 'A' is 0x41 and becomes 0x61, 'a'.
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        } else if (const LowerCase* row = find_lower(c)) {
            for (std::uint8_t i = 0; i < row->length; ++i) append_utf8(out, row->mapping[i]);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace tl::text
