// The `kern` table, read in place. FreeType's own kerning call knows only format 0 of the
// Microsoft form; Apple's form and the class formats 2 and 3 are read here. Every read is bounds
// checked: a truncated or inconsistent table holds fewer pairs, it never reads past its bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tl-kernel/fonts.hpp"

namespace tl::kernel {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::uint8_t> u8(Bytes b, std::size_t at) {
    if (at >= b.size()) return std::nullopt;
    return b[at];
}
std::optional<std::uint16_t> u16(Bytes b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::optional<std::int16_t> i16(Bytes b, std::size_t at) {
    auto v = u16(b, at);
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
}
std::optional<std::uint32_t> u32(Bytes b, std::size_t at) {
    auto hi = u16(b, at), lo = u16(b, at + 2);
    if (!hi || !lo) return std::nullopt;
    return std::uint32_t{*hi} << 16 | *lo;
}

// A subtable: its bytes from the start of its header, and where its body begins.
struct Subtable {
    Bytes bytes;
    std::size_t body = 0;
    unsigned format = 0;
};

// Format 0: pairs sorted by (left, right), found by binary search.
std::optional<int> pair_list(const Subtable& st, std::uint16_t left, std::uint16_t right) {
    auto count = u16(st.bytes, st.body);
    if (!count) return std::nullopt;
    const std::size_t first = st.body + 8;
    if (first > st.bytes.size()) return std::nullopt;
    std::size_t lo = 0, hi = std::min<std::size_t>(*count, (st.bytes.size() - first) / 6);
    const std::uint32_t key = std::uint32_t{left} << 16 | right;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::uint32_t at = *u32(st.bytes, first + mid * 6);
        if (at == key) return *i16(st.bytes, first + mid * 6 + 4);
        if (at < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

// A glyph's class in a format 2 class table: an offset; 0 for a glyph outside its range.
std::optional<std::uint16_t> class_offset(Bytes st, std::size_t table, std::uint16_t glyph) {
    auto first = u16(st, table), count = u16(st, table + 2);
    if (!first || !count) return std::nullopt;
    if (glyph < *first || glyph - *first >= *count) return 0;
    return u16(st, table + 4 + 2 * std::size_t(glyph - *first));
}

// Format 2: the class values are byte offsets from the subtable's start, the left ones already
// multiplied by the row width and including the array's offset, so their sum addresses the value.
std::optional<int> class_table(const Subtable& st, std::uint16_t left, std::uint16_t right) {
    auto left_table = u16(st.bytes, st.body + 2), right_table = u16(st.bytes, st.body + 4);
    auto array = u16(st.bytes, st.body + 6);
    if (!left_table || !right_table || !array) return std::nullopt;
    auto row = class_offset(st.bytes, *left_table, left);
    auto column = class_offset(st.bytes, *right_table, right);
    if (!row || !column || *row < *array) return std::nullopt;
    return i16(st.bytes, std::size_t{*row} + *column);
}

// Format 3: glyph → class bytes, class pair → index byte, index → value.
std::optional<int> index_table(const Subtable& st, std::uint16_t left, std::uint16_t right) {
    auto glyphs = u16(st.bytes, st.body);
    auto values = u8(st.bytes, st.body + 2), lefts = u8(st.bytes, st.body + 3),
         rights = u8(st.bytes, st.body + 4);
    if (!glyphs || !values || !lefts || !rights) return std::nullopt;
    if (left >= *glyphs || right >= *glyphs) return std::nullopt;
    const std::size_t value_at = st.body + 6;
    const std::size_t left_at = value_at + 2 * std::size_t{*values};
    const std::size_t right_at = left_at + *glyphs;
    const std::size_t index_at = right_at + *glyphs;
    auto lc = u8(st.bytes, left_at + left), rc = u8(st.bytes, right_at + right);
    if (!lc || !rc || *lc >= *lefts || *rc >= *rights) return std::nullopt;
    auto index = u8(st.bytes, index_at + std::size_t{*lc} * *rights + *rc);
    if (!index || *index >= *values) return std::nullopt;
    return i16(st.bytes, value_at + 2 * std::size_t{*index});
}

std::optional<int> subtable_value(const Subtable& st, std::uint16_t left, std::uint16_t right) {
    switch (st.format) {
        case 0:
            return pair_list(st, left, right);
        case 2:
            return class_table(st, left, right);
        case 3:
            return index_table(st, left, right);
        default:
            return std::nullopt;
    }
}

}  // namespace

int KernTable::value(std::uint16_t left, std::uint16_t right) const {
    const Bytes t = table_;
    auto version = u16(t, 0);
    if (!version) return 0;
    if (*version == 0) {
        // Microsoft form: u16 count; subtables of a 6-byte header (version, length, coverage
        // whose high byte is the format and whose low bits say horizontal, minimum, cross-stream).
        const std::uint16_t count = u16(t, 2).value_or(0);
        std::size_t at = 4;
        for (unsigned i = 0; i < count && at < t.size(); ++i) {
            auto length = u16(t, at + 2), coverage = u16(t, at + 4);
            if (!length || !coverage) break;
            Subtable st{t.subspan(at), 6, unsigned(*coverage >> 8)};
            // The 16-bit length overflows for long pair lists, so a pair list is measured by its
            // own count.
            std::size_t size = *length;
            if (st.format == 0)
                if (auto pairs = u16(st.bytes, 6)) size = 14 + std::size_t{*pairs} * 6;
            st.bytes = st.bytes.first(std::min(size, st.bytes.size()));
            const bool horizontal = *coverage & 1, cross_stream = *coverage & 4;
            if (horizontal && !cross_stream)
                if (auto v = subtable_value(st, left, right)) return *v;
            if (size == 0) break;
            at += size;
        }
        return 0;
    }
    if (u32(t, 0) == 0x00010000u) {
        // Apple's form: u32 count; subtables of an 8-byte header (u32 length, coverage whose low
        // byte is the format and whose high bits say vertical, cross-stream, variation; tuple).
        const std::uint32_t count = u32(t, 4).value_or(0);
        std::size_t at = 8;
        for (std::uint32_t i = 0; i < count && at < t.size(); ++i) {
            const auto length = u32(t, at);
            const auto coverage = u16(t, at + 4);
            if (!length || !coverage || *length < 8) break;
            Subtable st{t.subspan(at), 8, unsigned(*coverage & 0xFF)};
            st.bytes = st.bytes.first(std::min<std::size_t>(*length, st.bytes.size()));
            if (!(*coverage & 0xE000))
                if (auto v = subtable_value(st, left, right)) return *v;
            at += *length;
        }
    }
    return 0;
}

std::span<const std::uint8_t> sfnt_table(std::span<const std::uint8_t> font, std::string_view tag) {
    if (tag.size() != 4) return {};
    std::size_t directory = 0;
    // A collection's first face.
    if (font.size() >= 4 && std::string_view(reinterpret_cast<const char*>(font.data()), 4) == "ttcf")
        directory = u32(font, 12).value_or(font.size());
    const std::uint16_t count = u16(font, directory + 4).value_or(0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = directory + 12 + 16 * i;
        if (record + 16 > font.size()) break;
        if (std::string_view(reinterpret_cast<const char*>(font.data() + record), 4) != tag) continue;
        const std::uint32_t offset = *u32(font, record + 8), length = *u32(font, record + 12);
        if (offset > font.size() || font.size() - offset < length) return {};
        return font.subspan(offset, length);
    }
    return {};
}

}  // namespace tl::kernel
