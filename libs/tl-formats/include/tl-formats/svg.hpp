// The SVG outline reader: the bytes of a drawing to closed rings in millimetres with a fill
// rule, ready to extrude. Pure: no files, no state, no threads.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/svg_tree.hpp"

namespace tl::formats {

inline constexpr std::size_t max_svg_bytes = 20'000'000;
inline constexpr std::size_t max_outline_points = 100'000;

struct SvgOutline {
    // Rings of at least 3 points, no two consecutive equal, the closing point not repeated;
    // outer boundaries counter-clockwise, holes clockwise; the bounding box centred on 0.
    std::vector<std::vector<std::array<double, 2>>> contours;
    svg::FillRule fill = svg::FillRule::nonzero;
    std::vector<std::string> notes;
};

// At the drawing's own size (one px is 25.4/96 mm, Y pointing up), or one user sentence.
[[nodiscard]] std::expected<SvgOutline, std::string> read_svg_outline(std::string_view bytes);
// Scaled to exactly `width` mm across; a width that is not finite or not above 0 is ignored.
[[nodiscard]] std::expected<SvgOutline, std::string> read_svg_outline_at_width(std::string_view bytes, double width);

}  // namespace tl::formats
