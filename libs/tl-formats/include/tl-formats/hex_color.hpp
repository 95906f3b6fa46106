// Colour texts of the slicers' files: "#RRGGBB", or "#RRGGBBAA" with the alpha pair ignored.
// Shared by the 3MF reader (colour resources, filament settings) and the Bambu Studio readers.
#pragma once

#include <optional>
#include <string_view>

#include "tl-model/color.hpp"

namespace tl::formats {

// White space (Unicode) is trimmed from both ends; then seven characters read as
// tl::model::parse_color does, and nine characters read the first seven so and need the last two
// to be hexadecimal digits, whose alpha value is ignored. Any other text, and any text holding
// a character outside ASCII, gives none. Cannot fail.
std::optional<tl::model::Rgb> parse_hex_color(std::string_view text);

}  // namespace tl::formats
