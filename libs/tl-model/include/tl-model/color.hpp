// Colour text "#RRGGBB", the one way palette colours are written anywhere in the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl::model {

// An RGB colour in memory: three unsigned bytes, red, green, blue.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Reads "#" and exactly six hexadecimal digits (either case). Anything else, a sign, a space or
// a seventh digit included, gives none; callers choose their own message.
std::optional<Rgb> parse_color(std::string_view text);

// "#" and the three bytes as upper-case two-digit hexadecimal: {0, 10, 255} is "#000AFF".
std::string color_hex(Rgb colour);

}  // namespace tl::model
