// read_svg_outline on arbitrary bytes: an outline that keeps its promises (rings of 3 or more
// finite points, no repeated neighbours, at most 100,000 points, centred), or a sentence.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tl-formats/svg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The parity of the size picks the reader, so the choice uses up no input byte; an empty input
    // goes to the width reader.
    auto outline = size % 2 ? tl::formats::read_svg_outline(bytes) : tl::formats::read_svg_outline_at_width(bytes, 60);
    if (!outline) {
        if (outline.error().empty() || outline.error().back() != '.') std::abort();
        return 0;
    }
    if (outline->contours.empty()) std::abort();
    std::size_t points = 0;
    // Starting from opposite infinities lets the first point set all four bounds.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const auto& ring : outline->contours) {
        // Rings close implicitly, so a last point equal to the first would be a repeated
        // neighbour.
        if (ring.size() < 3 || ring.front() == ring.back()) std::abort();
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto& p = ring[i];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) std::abort();
            if (i > 0 && ring[i - 1] == p) std::abort();
            x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        }
        points += ring.size();
    }
    if (points > tl::formats::max_outline_points) std::abort();
    // Centred bounds sum to zero on each axis. The allowance grows with the larger side and never
    // drops below 1e-9: a 60 by 20 outline gets 6e-8.
    double tolerance = 1e-9 * std::max({1.0, x1 - x0, y1 - y0});
    if (std::abs(x0 + x1) > tolerance || std::abs(y0 + y1) > tolerance) std::abort();
    return 0;
}
