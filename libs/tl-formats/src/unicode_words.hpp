// Splitting valid UTF-8 text into words at Unicode white space, with a fast path for ASCII.
#pragma once

#include <cstddef>
#include <string_view>

namespace tl::formats::detail {

// The length of a non-ASCII white-space character at text[i], or 0.
std::size_t wide_white_space_at(std::string_view text, std::size_t i);

// The length of the white-space character at text[i], or 0 when there is none there. `text`
// must be valid UTF-8.
inline std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    return wide_white_space_at(text, i);
}

// Hands out the words of a line one by one; an empty view when there are no more.
class WordCursor {
public:
    explicit WordCursor(std::string_view text) : text_(text) {}
    std::string_view next();
    // What follows the last word handed out, not yet split.
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace tl::formats::detail
