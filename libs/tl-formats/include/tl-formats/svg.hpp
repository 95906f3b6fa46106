// The SVG outline reader: the bytes of a drawing to closed rings in millimetres with a fill
// rule, ready to extrude. Pure: no files, no state, no threads.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/svg_tree.hpp"

namespace tl::formats {

inline constexpr std::size_t max_svg_bytes = 20'000'000;
inline constexpr std::size_t max_outline_points = 100'000;
// The largest drawing, in mm across at its own size, strokes included: the kernel extrudes
// outlines of coordinates up to this magnitude, and a stroke far wider than its line (a width
// of 1e8 around a line 80 units long) would leave nothing of the line on the stroker's grid.
inline constexpr double max_outline_mm = 100'000;
// The answer when the caller's stop check turned true.
inline constexpr std::string_view svg_read_cancelled = "Edit cancelled.";

struct SvgOutline {
    // Rings of at least 3 points, no two consecutive equal, the closing point not repeated;
    // outer boundaries counter-clockwise, holes clockwise; the bounding box centred on 0.
    std::vector<std::vector<std::array<double, 2>>> contours;
    svg::FillRule fill = svg::FillRule::nonzero;
    std::vector<std::string> notes;
};

// At the drawing's own size (one px is 25.4/96 mm, Y pointing up), or one user sentence. `stop`
// is asked between shapes, while curves are flattened and between the stroker's sweeps, so a
// read ends soon after it turns true, with `svg_read_cancelled`.
[[nodiscard]] std::expected<SvgOutline, std::string> read_svg_outline(std::string_view bytes,
                                                                      const std::function<bool()>& stop = {});
// Scaled to exactly `width` mm across; a width that is not finite or not above 0 is ignored.
[[nodiscard]] std::expected<SvgOutline, std::string> read_svg_outline_at_width(
    std::string_view bytes, double width, const std::function<bool()>& stop = {});

}  // namespace tl::formats
