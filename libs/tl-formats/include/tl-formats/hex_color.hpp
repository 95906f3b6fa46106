// Colour texts of the slicers' files: "#RRGGBB", or "#RRGGBBAA" with the alpha pair ignored.
// Shared by the 3MF reader (colour resources, filament settings) and the Bambu Studio readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-model/color.hpp"

namespace tl::formats {

// White space (Unicode) is trimmed from both ends; then seven characters read as
// tl::model::parse_color does, and nine characters read the first seven so and need the last two
// to be hexadecimal digits, whose alpha value is ignored. Any other text, and any text holding
// a character outside ASCII, gives none. Cannot fail.
std::optional<tl::model::Rgb> parse_hex_color(std::string_view text);

// One filament of a slicer's project settings as an import sees it.
struct FilamentEntry {
    std::optional<tl::model::Rgb> color;
    std::optional<std::string> material;
    std::optional<std::string> name;
    friend bool operator==(const FilamentEntry&, const FilamentEntry&) = default;
};

// One entry per position of the longer colour list: the extruder colour when it reads, else the
// filament colour, else none; the filament type when it is not blank. Names are never set.
std::vector<FilamentEntry> filament_entries_from_settings(
    const std::vector<std::string>& extruder_colors, const std::vector<std::string>& filament_colors,
    const std::vector<std::string>& filament_types);

}  // namespace tl::formats
