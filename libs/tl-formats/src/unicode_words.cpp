/*
 * Splits text at white space without decoding most characters: next() steps by lead byte, and only
 * bytes that can begin a wide space are decoded.
 */
#include "unicode_words.hpp"

#include "tl-base/text.hpp"

namespace tl::formats::detail {

std::size_t wide_white_space_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Every non-ASCII white-space character starts with C2, E1, E2 or E3.
    if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
    const std::size_t length = b == 0xC2 ? 2 : 3;
    if (i + length > text.size()) return 0;
    // Joins the payload bits: C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
    char32_t c = b == 0xC2 ? (b & 0x1F) : (b & 0x0F);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return tl::text::is_white_space(c) ? length : 0;
}

std::string_view WordCursor::next() {
    while (pos_ < text_.size()) {
        const std::size_t w = white_space_at(text_, pos_);
        if (w == 0) break;
        pos_ += w;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && white_space_at(text_, pos_) == 0) {
        const auto b = static_cast<unsigned char>(text_[pos_]);
        // Steps over whole characters, so a continuation byte is not tested as a start.
        pos_ += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    // A character cut off at the end would leave pos_ outside the text, and rest() would throw.
    if (pos_ > text_.size()) pos_ = text_.size();
    return text_.substr(start, pos_ - start);
}

}  // namespace tl::formats::detail
