// Outlines found in the frame buffer, and the test behind the highlight border.
#include <algorithm>
#include <cmath>

#include "raster.hpp"

namespace quillmere::render {

namespace {
constexpr float crease_cos = 0.76604444f;  // cos 40 degrees
}

std::vector<std::uint8_t> find_edges(const FrameBuffer& fb, double scale) {
    std::vector<std::uint8_t> edges(fb.size(), 0);
    const std::size_t w = fb.width, h = fb.height;
    if (w < 3 || h < 3) return edges;
    // Two render pixels' worth of depth, and never less than 0.3 mm.
    const double tolerance = std::max(2.0 / std::max(scale, 1e-9), 0.3);
    for (std::size_t row = 1; row + 1 < h; ++row) {
        for (std::size_t col = 1; col + 1 < w; ++col) {
            const std::size_t i = row * w + col;
            if (!fb.covered(i)) continue;
            const Color& n = fb.normal[i];
            const std::size_t neighbours[4] = {i - 1, i + 1, i - w, i + w};
            bool smooth = true;
            for (std::size_t j : neighbours) {
                const Color& m = fb.normal[j];
                // The dot product is summed in f32, left to right.
                const float cosine = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
                if (!fb.covered(j) || !(std::abs(fb.depth[j] - fb.depth[i]) <= tolerance) ||
                    !(cosine >= crease_cos) || fb.cap_index[j] != fb.cap_index[i]) {
                    smooth = false;
                    break;
                }
            }
            edges[i] = smooth ? 0 : 1;
        }
    }
    return edges;
}

bool outside_highlight_nearby(std::span<const std::uint8_t> mask, std::size_t width,
                              std::size_t i) {
    for (std::size_t k = 1; k <= 3; ++k) {
        if (mask[i - k] != mask_highlight || mask[i + k] != mask_highlight ||
            mask[i - k * width] != mask_highlight || mask[i + k * width] != mask_highlight) {
            return true;
        }
    }
    return false;
}

}  // namespace quillmere::render
